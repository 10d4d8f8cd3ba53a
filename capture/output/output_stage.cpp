/*
 * Turns one received message into an XML document and delivers it. ParseDataDevice runs
 * PrepareDelivery, then RunDelivery. BuildXMLDocument has the library parse the message and fills
 * the frame, header and per-kind data templates. DecideDelivery holds the document back, skips
 * DICOM channels or prepares an upload. RunDelivery then writes the file or runs the upload. Each
 * stage runs under runTrapped with a step number that moves as work advances, so a report names
 * the stage reached. A message that cannot be read is kept in the unread folder, and a document
 * that cannot be written is kept in the outbox. delivery_ records the outcome of the last message.
 */
#include "output_stage.hpp"

#include "app/files.hpp"
#include "app/text.hpp"
#include "app/trap.hpp"
#include "calvetor/runtime_error.hpp"
#include "output_names.hpp"
#include "settings/connection_types.hpp"
#include "unread_messages.hpp"
#include "web_upload.hpp"
#include "xml_text.hpp"

#include <array>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

// Templates are read from the program's paths on every build, so an edited template takes effect
// with the next message.
constexpr const char* kFrameTemplate = "CalvetorTemplate.xml";
constexpr const char* kHeaderTemplate = "HeaderTemplate.xml";
// A data template is named by its kind plus this suffix: kind "LM" reads "LM_DataTemplate.xml",
// and "AuPhNearPrs" reads "AuPhNearPrs_DataTemplate.xml".
constexpr const char* kDataTemplateSuffix = "_DataTemplate.xml";

// The frame's placeholder for the filled header template.
constexpr const char* kHeaderToken = "HEADER_ELEMENT";
// The frame's placeholder for the eight joined data elements.
constexpr const char* kDataToken = "DATA_ELEMENTS";
// The subjective and binocular elements take the place of this closing tag.
constexpr const char* kPhoropterEndTag = "</Phoropter_Data>";
// Two elements "A" and "B" join as "A\r\nB"; none is put before the first or after the last.
constexpr const char* kElementSeparator = "\r\n";

// Shown when a channel's settings are unsaved; the document is kept for the destination saved
// next.
constexpr const char* kHeldBackMessage = "You must save your output file destination selection.";

// Output documents are read by the EMR system, often under another account.
constexpr mode_t kOutputFileMode = 0644;
// A claim file holds only the path of the document being written, readable by the owner alone.
constexpr mode_t kClaimFileMode = 0600;
// How far a unique name may move ahead of its message's second.
constexpr int kMostSecondsAhead = 3600;

// Maps a header template placeholder to the library text property that replaces it.
struct HeaderToken {
    const char* token;
    const char* property;
    bool trimmed; // patient data comes with the instrument's padding
};

// Replaced in this order. AddXMLHeaderData counts its step up by one for each, from 2 to 7.
constexpr std::array<HeaderToken, 6> kHeaderTokens{{
    {"COMPANY_NAME", "CompanyName", false},
    {"MODEL_NAME", "Model", false},
    {"EXAM_DATE", "ExamDate", false},
    {"EXAM_TIME", "ExamTime", false},
    {"PATIENT_NAME", "PatientName", true},
    {"PATIENT_ID", "PatientID", true},
}};

// Element slots, in the order in which DATA_ELEMENTS lists them (0 to 7);
// 8 and 9 go in place of the phoropter closing tag.
enum Slot : std::size_t { IOP, AuPh, Qrx, LM, AR, KM, KM_Periph, Pachy, Subj, Binoc, kSlotCount };
// Slots 0 to 7 are joined into DATA_ELEMENTS; Subj and Binoc are placed separately.
constexpr std::size_t kJoinedSlots = Subj;

// One kind of record. `step` is the report step while it is merged, `condition` the parser flag
// that must be true, and `member` and `recordset` name the library's recordset. `templateKind`
// picks the data template and `slot` is where the element lands.
struct RecordVisit {
    int step;
    const char* condition;
    const char* member;
    const char* recordset;
    const char* templateKind;
    Slot slot;
};

// Visits 1 to 8, in visiting order.
constexpr std::array<RecordVisit, 8> kDataVisits{{
    {11, "HasLMData", "mobjLMDataObject", "LMDataRecordset", "LM", LM},
    {12, "HasAuPhData", "mobjAuPhDataObject", "AuPhDataRecordset", "AuPh", AuPh},
    {13, "HasARData", "mobjARDataObject", "ARDataRecordset", "AR", AR},
    {14, "HasKMData", "mobjKMDataObject", "KMDataRecordset", "KM", KM},
    {15, "HasKMPeriphData", "mobjKMPeriphDataObject", "KMPeriphDataRecordset", "KM_Periph",
     KM_Periph},
    {16, "HasIOPData", "mobjIOPDataObject", "IOPDataRecordset", "IOP", IOP},
    {17, "HasPachyData", "mobjPachyDataObject", "PachyDataRecordset", "Pachy", Pachy},
    {18, "HasQrxData", "mobjQrxDataObject", "QrxDataRecordset", "Qrx", Qrx},
}};
// Reads the same recordset name as Qrx, through its own member object.
constexpr RecordVisit kSubjVisit{
    21, "HasQrxSubjData", "mobjQrxSubjDataObject", "QrxDataRecordset", "Subj", Subj};
// Binocular data has its own member and recordset.
constexpr RecordVisit kBinocVisit{
    22, "HasBinocData", "mobjQrxBinocDataObject", "QrxBinocDataRecordset", "Binoc", Binoc};

// A has-property the library lacks counts as false.
bool has(const ParserObject& parser, const char* property) {
    // Flag returns no value when the library lacks the property.
    return parser.Flag(property).value_or(false);
}

// Joins in slot order, not visiting order. Empty slots are skipped, so IOP empty, LM "a" and AR
// "b" give "a\r\nb". All empty gives an empty text, which BuildXMLDocument reports as NoData.
FilledTemplate joinElements(const std::array<FilledTemplate, kSlotCount>& elements) {
    FilledTemplate joined;
    for (std::size_t slot = 0; slot < kJoinedSlots; ++slot) {
        if (elements[slot].empty()) continue;
        if (!joined.empty()) joined.append(FilledTemplate(kElementSeparator));
        joined.append(elements[slot]);
    }
    return joined;
}

std::string fileNameOf(const std::string& path) {
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is returned.
    return path.substr(path.rfind('/') + 1);
}

// What ParseDataDevice's steps report under, before the step.
auto parseDataDeviceName(const std::string& deviceName) {
    // The name ends in "x=" so the trap can append the current step number.
    return [&deviceName] { return "ParseDataDevice(" + deviceName + ")  x="; };
}

} // namespace

// The device number goes into every item. Paragraphs are separated by two CRLF pairs, as the
// message box shows them.
std::string ParseFailureChecklist(std::int16_t ChannelNumber) {
    const std::string n = std::to_string(ChannelNumber);
    const std::string paragraph = "\r\n\r\n";
    return "An ERROR occurred while reading received data for Device " + n +
           ".  Review the following checklist:" + paragraph +
           "1. Check your selection for 'Model' for Device " + n + "." +
           "  It must identify the device from which you are sending data." + paragraph +
           "2. Check the COM Port status located to the right of the Model selection for Device " +
           n +
           ".  A valid COM Port connection will be represented by the green text label "
           "'Connected:' followed by a COM Port number.  If an error is observed, click Reset "
           "Port." +
           paragraph +
           "3. Click the arrow button to the left of the Reset Port button for Device " + n +
           " to view Comm Port Parameters.  Ensure the correct COM Port is selected.  Ensure the "
           "selections for Baud Rate, Data Bits, Parity and Stop Bits match those set in the "
           "device from which you are sending data." +
           paragraph + "4. Click Save after changes are made.";
}

// Returns false only on a failure. True covers no data, a held-back document, a DICOM channel, a
// not-configured upload and a finished delivery.
bool OutputStage::ParseDataDevice(const clsCommParams& channel, ParserObject& parser,
                                  const std::string& InputData, std::int16_t ChannelNumber) {
    // Cleared so that an earlier message's outcome never stands for this one.
    delivery_ = {};
    std::optional<DeliveryJob> job;
    if (!PrepareDelivery(channel, parser, InputData, ChannelNumber, job)) return false;
    // No job means PrepareDelivery settled the message itself, so there is nothing to run.
    return !job || RunDelivery(*job, delivery_);
}

bool OutputStage::PrepareDelivery(const clsCommParams& channel, const data::Object* parser,
                                  const std::string& InputData, std::int16_t ChannelNumber,
                                  std::optional<DeliveryJob>& job, bool* keptUnread) {
    // Reported as step 1 with the object-not-set code.
    if (parser == nullptr) {
        // The channel's library object could not be created.
        services_.reporter.ReportError("ParseDataDevice(" + channel.DeviceName() + ")  x=1", true,
                                       {errors::kObjectNotSet, kOutputErrorSource,
                                        "Object variable or With block variable not set"});
        return false;
    }
    // Adapts the library object to the ParserObject interface that the rest of the pipeline uses.
    LibraryParserObject library(*parser);
    return PrepareDelivery(channel, library, InputData, ChannelNumber, job, keptUnread);
}

bool OutputStage::PrepareDelivery(const clsCommParams& channel, ParserObject& parser,
                                  const std::string& InputData, std::int16_t ChannelNumber,
                                  std::optional<DeliveryJob>& job, bool* keptUnread) {
    // Both are cleared first, so a failed or empty message leaves no job and no outcome behind.
    job.reset();
    delivery_ = {};
    BuiltDocument built = BuildXMLDocument(channel, parser, InputData, ChannelNumber);
    // Set before the outcome is examined, so a caller learns the message was kept even when
    // building failed.
    if (keptUnread != nullptr) *keptUnread = built.keptUnread;
    // Failed gives false; NoData gives true with no job; only a built document goes on to
    // DecideDelivery.
    switch (built.outcome) {
    case DocumentOutcome::Failed:
        return false;
    case DocumentOutcome::NoData:
        return true;
    case DocumentOutcome::Built:
        break;
    }
    return DecideDelivery(channel, std::move(built.text), ChannelNumber, job);
}

BuiltDocument OutputStage::BuildXMLDocument(const clsCommParams& channel, ParserObject& parser,
                                            const std::string& InputData,
                                            std::int16_t ChannelNumber) {
    // The checklist, once shown, stands for the message box, and the message
    // has been kept with it; any other failure keeps the message here.
    bool checklistShown = false;
    // Set by KeepUnread when the raw message reached the unread folder, and carried out in
    // BuiltDocument.
    bool kept = false;
    bool repeated = false; // the same failure within the minute: counted only
    // Used by the trap after a throw. No message box appears after the checklist, and nothing is
    // written when the throttle marked the failure as repeated. The message is kept here only when
    // the checklist path did not already keep it.
    const auto afterChecklist = [&](TrapReport& report) {
        report.showMessage = !checklistShown;
        report.write = !repeated;
        if (!checklistShown)
            report.error.description += KeepUnread(channel.DeviceName(), InputData, &kept);
        return BuiltDocument{DocumentOutcome::Failed, "", kept};
    };
    const auto trapName = parseDataDeviceName(channel.DeviceName());
    // Step 1 is the library's parse call; step 2 checks its answer.
    int step = 1;
    return runTrapped(services_.reporter, trapName, step, afterChecklist, [&]() -> BuiltDocument {
        const std::string answer = parser.ParseInputDataStream(channel.EquipName(), InputData);
        step = 2;
        // An answer without "Was OK", in any letter case, counts as a failed parse.
        if (!ContainsNoCase(answer, "Was OK")) {
            // The throttle decides whether the checklist box appears and whether the failure is
            // written or only counted.
            const ReportThrottle::Decision decision =
                admit(ChannelNumber, trapName() + ": Unexpected Parse Response=" + answer);
            if (decision.showBox)
                services_.prompt.showMessage(ParseFailureChecklist(ChannelNumber),
                                             titles::kUnreadableMessage, MessageIcon::Exclamation,
                                             MessageButtons::Ok);
            // Set even when the box was suppressed, so the trap never adds a second box for this
            // failure.
            checklistShown = true;
            repeated = !decision.write;
            // The thrown description already carries the note of where the message was kept.
            throw Error(codes::kUnexpectedParseResponse, kOutputErrorSource,
                        "Unexpected Parse Response=" + answer +
                            KeepUnread(channel.DeviceName(), InputData, &kept));
        }

        step = 3;
        std::array<FilledTemplate, kSlotCount> elements;
        std::string frame;
        // Each failed read or merge has already reported itself; `failed` only skips later steps
        // and leads to step 25.
        bool failed = !ReadTextFromFile(services_.paths.file(kFrameTemplate), frame);
        FilledTemplate document(std::move(frame));
        step = 4;
        // The header is filled only when the frame was read.
        if (!failed && !AddXMLHeaderData(document, parser)) failed = true;

        // Merges a kind's recordset into its element; a library without the
        // record member or its recordset skips the kind.
        const auto merge = [&](const RecordVisit& visit, const std::string& templateKind) {
            step = visit.step;
            // An empty outer value means the library lacks the member, so the kind is skipped as a
            // success; an empty inner value is passed on as a null recordset.
            const auto recordset = parser.RecordsetOf(visit.member, visit.recordset);
            if (!recordset) return true;
            return ReadXMLTemplateDoReplace(templateKind, *recordset ? &**recordset : nullptr,
                                            elements[visit.slot]);
        };

        for (const RecordVisit& visit : kDataVisits) {
            // After a failure the remaining visits are skipped, as is any kind whose flag is
            // false.
            if (failed || !has(parser, visit.condition)) continue;
            std::string templateKind = visit.templateKind;
            // With near-prescription data the AuPh slot uses the "AuPhNearPrs" template instead.
            if (visit.slot == AuPh && has(parser, "HasAuPhNearPrsData"))
                templateKind = "AuPhNearPrs";
            failed = !merge(visit, templateKind);
        }

        step = 20;
        // When nothing joined, DATA_ELEMENTS stays in the text, but the document then counts as
        // NoData unless it failed.
        const FilledTemplate joined = failed ? FilledTemplate() : joinElements(elements);
        if (!joined.empty()) document.replace(kDataToken, joined);

        // The subjective and binocular elements go where the phoropter
        // element closes.
        const auto insertAtPhoropterEnd = [&](const RecordVisit& visit, bool condition) {
            if (failed || !condition) return;
            failed = !merge(visit, visit.templateKind);
            if (!failed && !elements[visit.slot].empty())
                document.replace(kPhoropterEndTag, elements[visit.slot]);
        };
        // Subjective data needs Qrx and subjective flags. Binocular data needs Binoc with either
        // Qrx or AuPh, so AuPh and Binoc without Qrx still insert the binocular element.
        insertAtPhoropterEnd(kSubjVisit,
                             has(parser, "HasQrxData") && has(parser, "HasQrxSubjData"));
        insertAtPhoropterEnd(kBinocVisit,
                             (has(parser, "HasQrxData") || has(parser, "HasAuPhData")) &&
                                 has(parser, "HasBinocData"));

        // Step 25 logs, without a box, and keeps the message.
        step = 25;
        if (failed) {
            // The failure itself has been reported; the reading must not go
            // with the document.
            services_.reporter.LogError(trapName() + std::to_string(step),
                                        {0, kOutputErrorSource,
                                         "The message's document could not be built" +
                                             KeepUnread(channel.DeviceName(), InputData, &kept)});
            return BuiltDocument{DocumentOutcome::Failed, "", kept};
        }
        // Only the eight joined elements decide NoData; subjective or binocular data alone never
        // makes a document.
        return {joined.empty() ? DocumentOutcome::NoData : DocumentOutcome::Built, document.text()};
    });
}

// Step 30 holds the document back when the channel has unsaved changes, and step 31 builds the
// job. For upload channels, step 32 checks and prepares the upload. Returning true with no job
// means the document was settled without RunDelivery.
bool OutputStage::DecideDelivery(const clsCommParams& channel, std::string document,
                                 std::int16_t ChannelNumber, std::optional<DeliveryJob>& job) {
    int step = 30;
    return runTrapped(services_.reporter, parseDataDeviceName(channel.DeviceName()), step, [&] {
        if (channel.ChangesPending()) {
            KeepForSavedDestination(channel, document, ChannelNumber, kHeldBackMessage,
                                    Delivery::Road::HeldBack);
            return true;
        }
        step = 31;
        // The job's name time stays unset until the document is written.
        DeliveryJob prepared{channel.DeviceName(),
                             channel.EquipName(),
                             std::move(document),
                             channel.OutputFilePath(),
                             channel.UniqueXMLFileName(),
                             std::nullopt,
                             ""};
        prepared.deviceNumber = ChannelNumber;
        // A DICOM channel's objects go their own way (DeliveryService).
        if (channel.EMRConnectType() == kDicom) return true;
        // Every type other than a local file or DICOM is treated as an upload.
        if (channel.EMRConnectType() != kLocalFile) {
            step = 32;
            if (!PrepareUploadWhenConfigured(channel, prepared)) return false;
            // No upload after success means the settings were incomplete and the document was kept
            // for the saved destination.
            if (!prepared.upload) return true;
        }
        job = std::move(prepared);
        return true;
    });
}

// Keeps the document in the outbox for whatever destination is saved next, then always shows the
// reminder. On success delivery_ becomes Unsent with the kept path; on failure only its road is
// set to `road`, which records why nothing was delivered.
void OutputStage::KeepForSavedDestination(const clsCommParams& channel, const std::string& document,
                                          std::int16_t ChannelNumber, std::string reminder,
                                          Delivery::Road road) {
    try {
        const KeptDocument kept = services_.outbox.keep(
            Destination::savedNext(channel.EquipName(), services_.clock.now()), ChannelNumber,
            document);
        // The recorded reminder is the text as given, before the path sentence is added.
        delivery_ = {Delivery::Road::Unsent, kept.path, "", reminder};
        reminder += std::string(kLineBreak) + "The measurement was kept as " + kept.path +
                    " and goes to the destination you save next.";
    } catch (const Error& failure) {
        reminder +=
            std::string(kLineBreak) + "The measurement could not be kept: " + failure.what();
        delivery_.road = road;
    }
    ShowExclamation(reminder);
}

// Uploads queue by connect type and account device id; file jobs by folder, equipment name, naming
// mode and name time. Both are qualified by the device number.
std::string DeliveryJob::queueKey() const {
    if (upload)
        return Destination::upload("", upload->connectType, upload->account.deviceId)
            .queueKey(deviceNumber);
    return Destination::inFolder(folder, equipName, uniqueName, namedAt).queueKey(deviceNumber);
}

// Writes a file job or runs an upload job, recording the outcome in `delivered`. Returns false on
// any failure.
bool OutputStage::RunDelivery(const DeliveryJob& job, Delivery& delivered) {
    if (!job.upload) {
        const auto trapName = [&job] { return "WriteXMLDataFile(" + job.equipName + ") x="; };
        // A folder that cannot take the document (missing, read-only, full)
        // must not lose it: it waits in Unsent/ for the folder to come back.
        const auto keepIt = [&](TrapReport& report) {
            report.showMessage = job.showFailure;
            try {
                const KeptDocument kept = services_.outbox.keep(
                    Destination::inFolder(job.folder, job.equipName, job.uniqueName,
                                          job.namedAt.value_or(services_.clock.now())),
                    job.deviceNumber, job.document);
                claimKept(job.claimFile, kept.path);
                // The outcome records the write failure's description before the kept note is
                // appended to it.
                delivered = {Delivery::Road::Unsent, kept.path, "", report.error.description};
                report.error.description += std::string(kLineBreak) + "The document was kept as " +
                                            kept.path +
                                            " and will be written when the folder is back";
            } catch (const Error& failure) {
                report.error.description +=
                    std::string(kLineBreak) + "The document could not be kept: " + failure.what();
            }
            return false;
        };
        int step = 1;
        // `step` is passed by reference so the trap reports the stage WriteDocumentFile reached.
        return runTrapped(services_.reporter, trapName, step, keepIt, [&] {
            WriteDocumentFile(job.folder, job.uniqueName, job.equipName, job.document, delivered,
                              job.namedAt, job.claimFile, step);
            return true;
        });
    }
    // The upload is step 32 of ParseDataDevice.
    return runTrapped(services_.reporter, parseDataDeviceName(job.deviceName), 32, [&] {
        // Copied from the job, then given the name time, device, claim file and failure display
        // the upload needs.
        UploadJob upload = *job.upload;
        // The time is fixed here so that the name reported below is computed from the same time as
        // the upload's.
        upload.namedAt = job.namedAt.value_or(services_.clock.now());
        upload.deviceNumber = job.deviceNumber;
        upload.claimFile = job.claimFile;
        upload.showFailure = job.showFailure;
        const std::string name =
            OutputFileName(upload.equipName, upload.uniqueName, *upload.namedAt);
        bool kept = false;
        if (!services_.uploads.RunUpload(upload, &kept)) {
            // When the upload's document was kept, the outcome points at the outbox folder and the
            // name it would have had.
            if (kept)
                delivered = {Delivery::Road::Unsent, services_.outbox.folder(), name,
                             "The upload to " + job.uploadTarget + " failed"};
            return false;
        }
        delivered = {Delivery::Road::Upload, job.uploadTarget, name, ""};
        return true;
    });
}

// Retries a document kept in the outbox. The document is removed only after it was written or
// found already written. On failure it stays, and the report says where.
bool OutputStage::WriteKeptDocument(const KeptDocument& document, bool showFailure,
                                    Delivery& delivered) {
    const Destination& to = document.destination;
    const auto trapName = [&to] { return "WriteXMLDataFile(" + to.equipName + ") x="; };
    const auto staysKept = [&](TrapReport& report) {
        report.showMessage = showFailure;
        report.error.description +=
            std::string(kLineBreak) + "The document stays kept as " + document.path;
    };
    int step = 1;
    return runTrapped(services_.reporter, trapName, step, staysKept, [&] {
        const std::string text = UnsentDocuments::text(document);
        const std::string claimFile = UnsentDocuments::claimPathOf(document);
        // Written just before a crash: the file it claimed holds it.
        const std::optional<std::string> claimed = readWholeFile(claimFile);
        if (!claimed || readWholeFile(*claimed) != text)
            WriteDocumentFile(to.folder, to.uniqueName, to.equipName, text, delivered, to.namedAt,
                              to.uniqueName ? claimFile : "", step);
        else
            delivered = {Delivery::Road::File, *claimed, fileNameOf(*claimed), ""};
        step = 4;
        // Step 4 reports a failure to remove the kept copy.
        UnsentDocuments::remove(document);
        return true;
    });
}

// An upload channel's settings are looked up by position type + 1, so type 2 reads item 3, and a
// negative type finds none. Missing or unsaved settings, an empty user name, password or first
// parameter, or a channel without a web device id keep the document for the saved destination and
// return true with no upload. A failed PrepareUpload returns false.
bool OutputStage::PrepareUploadWhenConfigured(const clsCommParams& channel, DeliveryJob& job) {
    const std::int32_t type = channel.EMRConnectType();
    // Position type + 1 of the list holds the settings of type `type`.
    const clsWebParams* settings =
        type < 0 ? nullptr : services_.webConnections.Item(static_cast<std::size_t>(type) + 1);
    if (settings == nullptr || settings->ChangesPending() || settings->UserName().empty() ||
        settings->Password().empty() || settings->Parameter1().empty() ||
        channel.WebDeviceID().empty()) {
        KeepForSavedDestination(channel, job.document, static_cast<std::int16_t>(job.deviceNumber),
                                "You must save configuation parameters for the " +
                                    ConnectionTypeName(type) +
                                    " connection and click Save on the main screen.",
                                Delivery::Road::NotConfigured);
        return true;
    }
    job.upload =
        services_.uploads.PrepareUpload(channel, channel.EquipName(), *settings, job.document);
    if (!job.upload) return false;
    job.uploadTarget = settings->URL().substr(0, settings->URL().find('?'));
    return true;
}

// Saves the raw message in the unread folder and returns a note to append to an error description.
// `kept` turns true only when the save succeeded. A failed save returns its own note and skips
// pruning.
std::string OutputStage::KeepUnread(const std::string& modelId, const std::string& message,
                                    bool* kept) {
    std::string note;
    try {
        note =
            " (the message was kept as " +
            KeepUnreadMessage(services_.paths.folder(), modelId, services_.clock.now(), message) +
            ")";
        if (kept != nullptr) *kept = true;
    } catch (const std::exception& failure) {
        return std::string(" (the message could not be kept: ") + failure.what() + ")";
    }
    try {
        const UnreadLimits limits;
        // Pruning is logged once per model for the life of this stage: prunedModels_ admits a
        // model only the first time.
        if (PruneUnreadMessages(services_.paths.folder(), modelId, limits) > 0 &&
            prunedModels_.insert(modelId).second)
            services_.reporter.LogError("KeepUnread(" + modelId + ")",
                                        {0, kOutputErrorSource,
                                         std::string(kUnreadFolder) + " keeps at most " +
                                             std::to_string(limits.files) + " messages or " +
                                             std::to_string(limits.bytes / (1024 * 1024)) +
                                             " MB of " + modelId + ": the oldest are removed"});
    } catch (const std::exception& failure) {
        // A pruning failure is logged but leaves the note unchanged.
        services_.reporter.LogError(
            "KeepUnread(" + modelId + ")",
            {codes::kPathFileAccessError, kOutputErrorSource, failure.what()});
    }
    return note;
}

void OutputStage::KeepIncompleteMessage(const clsCommParams& channel, const std::string& message,
                                        const std::string& why, std::int16_t ChannelNumber) {
    // The message is kept every time, even when the throttle drops the log line.
    const std::string kept = KeepUnread(channel.DeviceName(), message);
    if (!admit(ChannelNumber, "KeepIncompleteMessage(" + channel.DeviceName() + "): " + why).write)
        return;
    services_.reporter.LogError(
        "KeepIncompleteMessage(" + channel.DeviceName() + ")",
        {0, kOutputErrorSource, "The message was incomplete: " + why + kept});
}

// Passes the failure to the throttle with the channel and the current time, and writes any
// summaries it releases before the decision is returned.
ReportThrottle::Decision OutputStage::admit(std::int16_t ChannelNumber,
                                            const std::string& failure) {
    ReportThrottle::Decision decision =
        throttle_.admit(ChannelNumber, failure, services_.clock.now());
    writeSummaries(ChannelNumber, decision.summaries);
    return decision;
}

void OutputStage::writeSummaries(int channelNumber, const std::vector<std::string>& summaries) {
    for (const std::string& summary : summaries)
        services_.reporter.LogError("Device " + std::to_string(channelNumber),
                                    {0, kOutputErrorSource, summary});
}

// Writes the summaries the throttle still holds, one per returned entry.
void OutputStage::FlushReports() {
    for (const auto& [channelNumber, summary] : throttle_.flush())
        writeSummaries(channelNumber, {summary});
}

void OutputStage::ShowExclamation(const std::string& text) {
    services_.prompt.showMessage(text, titles::kUnreadableMessage, MessageIcon::Exclamation,
                                 MessageButtons::Ok);
}

// Fills the header template from the parser's text properties, escaping each value. It then puts
// the header into the document at HEADER_ELEMENT as step 10. A header template that cannot be read
// returns false; ReadTextFromFile has reported why.
bool OutputStage::AddXMLHeaderData(FilledTemplate& Document, const ParserObject& Parser) {
    int step = 1;
    return runTrapped(services_.reporter, "AddXMLHeaderData x=", step, [&] {
        std::string text;
        if (!ReadTextFromFile(services_.paths.file(kHeaderTemplate), text)) return false;
        FilledTemplate header(std::move(text));
        for (const HeaderToken& token : kHeaderTokens) {
            ++step;
            // A header property the library lacks leaves its token.
            const std::optional<std::string> value = Parser.Text(token.property);
            if (!value) continue;
            // Patient name and id are trimmed; the other values go in as the library gives them.
            header.replace(token.token, EscapeXmlText(token.trimmed ? trim(*value) : *value));
        }
        step = 10;
        Document.replace(kHeaderToken, header);
        return true;
    });
}

// `ElementText` is cleared first, so a failure leaves the element empty. Each field's name in
// upper case is its placeholder, so field "Sph" replaces "SPH" with its escaped value.
bool OutputStage::ReadXMLTemplateDoReplace(const std::string& RecordKind, const Recordset* Records,
                                           FilledTemplate& ElementText) {
    const auto trapName = [&RecordKind] {
        return "ReadXMLTemplateDoReplace " + RecordKind + "  x=";
    };
    int step = 1;
    ElementText = FilledTemplate();
    return runTrapped(services_.reporter, trapName, step, [&] {
        std::string text;
        if (!ReadTextFromFile(services_.paths.file(RecordKind + kDataTemplateSuffix), text))
            return false;
        ElementText = FilledTemplate(std::move(text));
        step = 2;
        for (const data::Field& field : required(Records))
            ElementText.replace(upperCase(field.name), EscapeXmlText(field.value));
        return true;
    });
}

// `Text` is cleared first. A path that is missing or not a regular file, including one that cannot
// be checked, throws file-not-found. A read error throws the access error with the system's
// reason.
bool OutputStage::ReadTextFromFile(const std::string& Path, std::string& Text) {
    const auto trapName = [&Path] { return "ReadTextFromFile " + Path + "  x="; };
    int step = 1;
    Text.clear();
    return runTrapped(services_.reporter, trapName, step, [&] {
        std::error_code failure;
        if (!std::filesystem::is_regular_file(Path, failure))
            throw Error(codes::kFileNotFound, kOutputErrorSource, "File not found");
        step = 2;
        int errorNumber = 0;
        std::optional<std::string> content = readWholeFile(Path, &errorNumber);
        if (!content)
            throw Error(codes::kPathFileAccessError, kOutputErrorSource,
                        "Path/File access error (" + std::string(std::strerror(errorNumber)) + ")");
        Text = std::move(*content);
        return true;
    });
}

// WriteDocumentFile under its own trap: its throws become a reported failure and a false result.
bool OutputStage::WriteXMLDataFile(const std::string& folder, bool uniqueName,
                                   const std::string& EquipName, const std::string& document,
                                   Delivery& delivered, const std::optional<LocalDateTime>& namedAt,
                                   const std::string& claimFile) {
    const auto trapName = [&EquipName] { return "WriteXMLDataFile(" + EquipName + ") x="; };
    int step = 1;
    return runTrapped(services_.reporter, trapName, step, [&] {
        WriteDocumentFile(folder, uniqueName, EquipName, document, delivered, namedAt, claimFile,
                          step);
        return true;
    });
}

// Throws on any failure, leaving reporting to the caller's trap. `step` is set to 2 after the
// folder check and 3 before writing.
void OutputStage::WriteDocumentFile(const std::string& folder, bool uniqueName,
                                    const std::string& EquipName, const std::string& document,
                                    Delivery& delivered,
                                    const std::optional<LocalDateTime>& namedAt,
                                    const std::string& claimFile, int& step) {
    std::error_code failure;
    // An empty folder, one that is not a directory, or one that cannot be checked is reported as
    // missing.
    if (folder.empty() || !std::filesystem::is_directory(folder, failure))
        throw Error(codes::kOutputFolderMissing, kOutputErrorSource,
                    "Can not find output path " + folder);
    step = 2;
    // A retried document passes its first name time and keeps it; a new one is named by now.
    const LocalDateTime now = namedAt.value_or(services_.clock.now());
    // secondsLater 1 moves the stamp one second past the name time, so ...142507 becomes
    // ...142508.
    const auto pathAt = [&](int secondsLater) {
        return withTrailingSlash(folder) +
               OutputFileName(EquipName, uniqueName, addSeconds(now, secondsLater)) +
               std::string(kOutputExtension);
    };
    // A folder that went away during the write (a share that dropped
    // out) is reported as missing; any other failure with its reason (a
    // full disk).
    const auto failedWriting = [&folder](const std::string& path, int reason) {
        std::error_code ignored;
        if (!std::filesystem::is_directory(folder, ignored))
            return Error(codes::kOutputFolderMissing, kOutputErrorSource,
                         "Can not find output path " + folder);
        return FileAccessError(path, reason, kOutputErrorSource);
    };
    step = 3;
    // A complete file or none: the EMR system may read the folder at any
    // moment, and the temporary file's name never ends in ".xml".
    if (!uniqueName) {
        // Each message with a fixed name replaces the previous file in one step.
        const std::string path = pathAt(0);
        if (!replaceFileAtomically(path, document, kOutputFileMode))
            throw failedWriting(path, errno);
        delivered = {Delivery::Road::File, path, fileNameOf(path), ""};
        return;
    }
    // A unique name is never reused: a second document of the same
    // second (or of another channel of the same model) takes the next
    // free second instead of replacing the first.
    for (int later = 0; later < kMostSecondsAhead; ++later) {
        const std::string path = pathAt(later);
        // Only a name that is free is claimed: a claim must never name
        // another document's file.
        if (!claimFile.empty()) {
            std::error_code unknown;
            if (std::filesystem::exists(path, unknown)) continue;
            if (!replaceFileAtomically(claimFile, path, kClaimFileMode))
                throw FileAccessError(claimFile, errno, kOutputErrorSource);
        }
        // Exists means the name was taken at creation, so the next second is tried; any other
        // failure is thrown.
        switch (createFileAtomically(path, document, kOutputFileMode)) {
        case NewFile::Created:
            delivered = {Delivery::Road::File, path, fileNameOf(path), ""};
            return;
        case NewFile::Exists:
            continue;
        case NewFile::Failed:
            throw failedWriting(path, errno);
        }
    }
    // Every name in the hour is taken; the report names the first one tried.
    throw Error(codes::kPathFileAccessError, kOutputErrorSource,
                "Path/File access error: no free name after " + pathAt(0));
}

} // namespace calvetor::capture
