/*
 * Runs the capture program's own objects over one device message, built as start-up builds them in
 * an existing program folder. Program owns them in a fixed order: paths and INI file, clock,
 * reporter, parsing library and its parser object, channel, upload services, and the output stage
 * that takes references to all of these. printDocument and deliverAsChannel send the message
 * through the output stage. writeDicomObjects parses the message directly and builds DICOM
 * objects, and sendKeptObjects needs no Program at all. Set-up failures leave through SetupError,
 * and delivery outcomes become exit statuses.
 */
#include "conversion.hpp"

#include "app/clock.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "app/text.hpp"
#include "app/user_prompt.hpp"
#include "output/dicom/dicom_delivery.hpp"
#include "output/dicom/object_files.hpp"
#include "output/dicom/site_context.hpp"
#include "output/output_names.hpp"
#include "output/output_stage.hpp"
#include "output/web_upload.hpp"
#include "settings/comm_params.hpp"
#include "settings/connection_types.hpp"
#include "settings/dicom_settings.hpp"
#include "settings/equipment.hpp"
#include "settings/model_table.hpp"
#include "settings/parser_library.hpp"
#include "settings/web_connections.hpp"

#include <calvetor/install_layout.hpp>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <filesystem>
#include <iostream>
#include <memory>

namespace calvetor::convert {
namespace {

using namespace capture;

// Message boxes become lines on standard error; every box is answered OK.
class ConsolePrompt final : public UserPrompt {
  public:
    // Icon and buttons are ignored; the box becomes one line, "title: text".
    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon,
                              MessageButtons) override {
        std::cerr << title << ": " << text << "\n";
        return MessageAnswer::Ok;
    }
};

// Marked noreturn so callers such as createParser need no return after it; main turns the
// SetupError into exit status 2 without the usage text.
[[noreturn]] void setupError(const std::string& text) {
    throw SetupError(text);
}

// The home argument is resolved through resolveProgramFolder, and a path that is not an existing
// folder is refused before any object uses it.
std::string existingFolder(const std::string& home) {
    const std::string folder = resolveProgramFolder(home);
    if (!std::filesystem::is_directory(folder)) setupError("no program folder " + folder);
    return folder;
}

// The capture program's objects in the program folder, as start-up makes
// them.
class Program {
  public:
    // Members are built in declaration order, not in the order of this list. fixedLibrary_ is
    // empty until makeClock fills it, library_ is built from paths_ before createParser uses it,
    // and the stage gets references to members already built. Reordering the member declarations
    // would hand unbuilt objects to later ones.
    explicit Program(const Setting& setting)
        : paths_(existingFolder(setting.home)), ini_(paths_.ini()), clock_(makeClock(setting.now)),
          reporter_(paths_, prompt_, view_, *clock_), parser_(createParser()), channel_(ini_),
          outbox_(paths_.folder() + "Unsent/"), uploadServices_{reporter_, transport_, *clock_,
                                                                paths_.folder(), outbox_},
          uploads_(uploadServices_),
          stage_({paths_, reporter_, prompt_, *clock_, connections_, uploads_, outbox_}) {
        // The trace switch is read once, as start-up reads it.
        reporter_.setWriteReceiveDataLog(ReadEquipmentSwitches(ini_).writeReceiveDataLog);
        // makeClock loads the library only when --now is given, so fixedLibrary_ is set exactly
        // when setting.now is; its clock is fixed to the same text as the FixedClock.
        if (setting.now && !fixedLibrary_->setFixedTime(*setting.now))
            setupError("--now wants YYYY-MM-DDTHH:MM:SS, not " + *setting.now);
    }

    // References into the Program, valid only while it lives; in each conversion that is the whole
    // calling function.
    const ProgramPaths& paths() const { return paths_; }
    IniFile& ini() { return ini_; }
    Reporter& reporter() { return reporter_; }
    const Clock& clock() const { return *clock_; }
    clsCommParams& channel() { return channel_; }
    const data::Object& parser() const { return parser_; }
    WebConnections& connections() { return connections_; }
    OutputStage& stage() { return stage_; }

    // The trace entry of a completed message, as the channel's message timer
    // writes it before the message is parsed.
    void traceMessage(std::int16_t channelNumber, const std::string& message) {
        // Channels are numbered from 1 here, but the timer entry names the zero-based index:
        // channel 1 gives "tmrTimeout_Timer(0)", and a 5-byte message gives "MsgLen=5  MsgData="
        // followed by its bytes.
        reporter_.WriteTraceLog("tmrTimeout_Timer(" + std::to_string(channelNumber - 1) + ")",
                                "MsgLen=" + std::to_string(message.size()) +
                                    "  MsgData=" + message);
    }

  private:
    // Any std::exception from creating the library object becomes a SetupError that carries its
    // reason.
    data::Object createParser() {
        try {
            return library_.create(kParserProgId);
        } catch (const std::exception& failure) {
            setupError(std::string("the parsing library cannot be used: ") + failure.what());
        }
    }

    // Without --now the system clock is used and no library is loaded here. With --now, text that
    // parseIsoDateTime rejects is a SetupError before anything else is loaded.
    std::unique_ptr<Clock> makeClock(const std::optional<std::string>& now) {
        if (!now) return std::make_unique<SystemClock>();
        const auto time = parseIsoDateTime(*now);
        if (!time) setupError("--now wants YYYY-MM-DDTHH:MM:SS, not " + *now);
        // The library that the channel loads is the same loaded file, so
        // its clock is fixed for the channel's object too.
        fixedLibrary_ = data::Library::loadForProgram(layout::kLibraryFolderFromPrograms);
        return std::make_unique<FixedClock>(*time);
    }

    ConsolePrompt prompt_;
    NoAppWindow view_;
    // Set only when --now is given; it keeps the loaded library alive for the Program's life, so
    // its fixed time stays in force.
    std::shared_ptr<const data::Library> fixedLibrary_;
    ProgramPaths paths_;
    IniFile ini_;
    std::unique_ptr<Clock> clock_;
    Reporter reporter_;
    ParserLibrary library_ = ParserLibrary::LoggingInto(paths_.folder());
    data::Object parser_;
    clsCommParams channel_;
    WebConnections connections_;
    CurlTransport transport_;
    // The Unsent/ folder of the program folder, shared by the upload services and the output
    // stage.
    UnsentDocuments outbox_;
    UploadServices uploadServices_;
    Uploads uploads_;
    OutputStage stage_;
};

// What became of the document; its exit status.
int reportDocument(const Delivery& delivery) {
    // Only File and Upload mean a delivered document and give exit 0; every other road prints why
    // nothing went out and gives 1. The return after the switch covers values outside the
    // enumeration.
    switch (delivery.road) {
    case Delivery::Road::File:
        std::cout << "written to " << delivery.target << "\n";
        return kExitOk;
    case Delivery::Road::Upload:
        std::cout << "uploaded to " << delivery.target << "\n";
        return kExitOk;
    case Delivery::Road::None:
        std::cerr << "calvetor-convert: the message holds no measurements; nothing delivered\n";
        return kExitFailed;
    case Delivery::Road::HeldBack:
    case Delivery::Road::NotConfigured:
    case Delivery::Road::Unsent:
        std::cerr << "calvetor-convert: nothing delivered\n";
        return kExitFailed;
    }
    return kExitFailed;
}

} // namespace

// The channel keeps its parameters as constructed, with only the device name set to the model and
// channel number 1. No channel section of the INI file is read, and BuildXMLDocument only builds
// the document without delivering it.
int printDocument(const Setting& setting, const std::string& model) {
    Program program(setting);
    clsCommParams& channel = program.channel();
    channel.setDeviceName(model);
    LibraryParserObject parser(program.parser());
    program.traceMessage(1, setting.message);
    const BuiltDocument document =
        program.stage().BuildXMLDocument(channel, parser, setting.message, 1);
    // Failed exits 1 without a line of its own; NoData is explained on standard error.
    switch (document.outcome) {
    case DocumentOutcome::Failed:
        return kExitFailed;
    case DocumentOutcome::NoData:
        std::cerr << "calvetor-convert: the message holds no measurements, so there is no "
                     "document\n";
        return kExitFailed;
    case DocumentOutcome::Built:
        break;
    }
    // The document is written exactly as built, with no newline added, and flushed before the exit
    // status is returned.
    std::cout << document.text << std::flush;
    return kExitOk;
}

// This path does not use the output stage. The OUT folder is checked before any Program is built,
// then the parser object reads the message and the [DICOM] settings shape the objects.
int writeDicomObjects(const Setting& setting, const std::string& model, const std::string& folder) {
    if (!std::filesystem::is_directory(folder)) setupError("no folder " + folder);
    Program program(setting);
    LibraryParserObject parser(program.parser());
    const std::string answer = parser.ParseInputDataStream(EquipNameOf(model), setting.message);
    // The parser reports success as text. An answer containing "Was OK" in any letter case counts
    // as read; any other answer is printed and gives exit 1.
    if (!ContainsNoCase(answer, "Was OK")) {
        std::cerr << "calvetor-convert: the message could not be read: " << answer << "\n";
        return kExitFailed;
    }
    const dicom::MessageRecords records = dicom::ReadMessageRecords(parser);
    const dicom::ObjectContext context =
        dicom::SiteContext(records, ReadDicomSettings(program.ini()), {});
    const auto objects = dicom::BuildMeasurementObjects(records, context);
    if (objects.empty()) {
        std::cerr << "calvetor-convert: the message holds no measurements with a DICOM object\n";
        return kExitFailed;
    }
    // One line per path that WriteObjectFiles returns, in its order.
    for (const std::string& path : dicom::WriteObjectFiles(objects, folder))
        std::cout << "written to " << path << "\n";
    return kExitOk;
}

// Needs only the program folder's settings. No Program, parser or clock is built, so --now plays
// no part in this mode.
int sendKeptObjects(const std::string& home, const std::string& patientId,
                    const std::string& folder) {
    const ProgramPaths paths(existingFolder(home));
    const DicomSettings site = ReadDicomSettings(IniFile(paths.ini()));
    const dicom::KeptSet kept = dicom::KeptObjects::at(folder);
    if (kept.files.empty()) setupError("no DICOM objects in " + folder);
    // The worklist is asked for the day the objects were measured.
    DcmFileFormat first;
    OFString measured;
    if (first.loadFile(kept.files.front().c_str()).good())
        first.getDataset()->findAndGetOFString(DCM_ContentDate, measured);
    std::string why;
    dicom::Patient named;
    named.id = patientId;
    // When no patient is found, ResolvePatient's explanation in `why` is printed together with the
    // requested ID.
    const std::optional<dicom::Patient> patient =
        dicom::ResolvePatient(named, measured.c_str(), site, why);
    if (!patient) {
        std::cerr << "calvetor-convert: no patient " << patientId << ": " << why << "\n";
        return kExitFailed;
    }
    const dicom::DicomOutcome outcome =
        dicom::DicomDelivery(paths.folder()).sendWithPatient(folder, *patient, site);
    if (outcome.result != dicom::DicomOutcome::Result::Stored) {
        std::cerr << "calvetor-convert: not stored: " << outcome.text << "\n";
        return kExitFailed;
    }
    // The count is of the files found in the folder, not of objects reported by the delivery.
    std::cout << "stored " << kept.files.size() << " objects of patient " << patientId << "\n";
    return kExitOk;
}

// Unlike printDocument, the channel's settings are read from the INI file and the web connections
// are loaded, so the stage delivers as channel N is configured to.
int deliverAsChannel(const Setting& setting, std::int16_t channelNumber) {
    Program program(setting);
    // Checked here because building a Program only requires the folder to exist.
    if (!std::filesystem::is_regular_file(program.paths().ini()))
        setupError("no settings file " + program.paths().ini());
    clsCommParams& channel = program.channel();
    // A false result is reported as a set-up error naming the channel and file, with exit status
    // 2.
    if (!channel.ReadDeviceParams(channelNumber))
        setupError("the settings of channel " + std::to_string(channelNumber) + " in " +
                   program.paths().ini() + " are incomplete");
    program.connections().LoadAll(program.ini(), program.reporter());
    program.traceMessage(channelNumber, setting.message);
    LibraryParserObject parser(program.parser());
    // The stage parses, builds and delivers the document. A false result exits 1 before any DICOM
    // work, and LastDelivery then tells where the document went.
    if (!program.stage().ParseDataDevice(channel, parser, setting.message, channelNumber))
        return kExitFailed;

    const DicomChannelSettings objects = ReadDicomChannelSettings(program.ini(), channelNumber);
    // On a DICOM-only connection no document delivery is checked. Otherwise a document that was
    // not delivered ends the run with its status before any objects are sent.
    const bool dicomOnly = channel.EMRConnectType() == kDicom;
    const int document = dicomOnly ? kExitOk : reportDocument(program.stage().LastDelivery());
    // Objects are sent only when the channel's [DICOM] settings send objects with this connection
    // type.
    if (document != kExitOk || !objects.sendsObjectsWith(channel.EMRConnectType())) return document;
    // The job name comes from OutputFileName with the equipment name and the clock, so --now fixes
    // it too. The records are read again from the parser object the stage has just used.
    const dicom::DicomJob job{OutputFileName(channel.EquipName(), true, program.clock().now()),
                              dicom::ReadMessageRecords(parser),
                              ReadDicomSettings(program.ini()),
                              objects,
                              channelNumber,
                              std::nullopt};
    const dicom::DicomOutcome outcome = dicom::DicomDelivery(program.paths().folder()).deliver(job);
    using Result = dicom::DicomOutcome::Result;
    // Stored prints the archive's AE title, host and port from the job's site settings. Kept and
    // NoPatient print "kept" with the outcome text, the other failures print "not stored", and
    // every failure exits 1.
    switch (outcome.result) {
    case Result::Stored:
        std::cout << "stored in " << job.site.archive->aeTitle << " at " << job.site.archive->host
                  << ":" << job.site.archive->port << "\n";
        return kExitOk;
    case Result::NothingToSend:
        std::cerr << "calvetor-convert: the message holds no measurements with a DICOM object\n";
        return kExitFailed;
    case Result::Kept:
    case Result::NoPatient:
        std::cerr << "calvetor-convert: not stored, kept: " << outcome.text << "\n";
        return kExitFailed;
    case Result::Refused:
    case Result::NotConfigured:
        std::cerr << "calvetor-convert: not stored: " << outcome.text << "\n";
        return kExitFailed;
    }
    return kExitFailed;
}

} // namespace calvetor::convert
