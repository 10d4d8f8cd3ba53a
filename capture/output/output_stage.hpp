// The road from a channel's framed device message to a delivered XML
// document: the parsing library reads the message, its header and records
// are merged into the site's template files by token replacement, and the
// document is written into the channel's output folder or uploaded.
//
// Template files in the program folder: CalvetorTemplate.xml (the frame,
// tokens HEADER_ELEMENT and DATA_ELEMENTS), HeaderTemplate.xml (COMPANY_NAME,
// MODEL_NAME, EXAM_DATE, EXAM_TIME, PATIENT_NAME, PATIENT_ID) and kind +
// "_DataTemplate.xml" for every record kind (the recordset's field names, in
// upper case). Every inserted value is escaped for XML, and tokens are looked
// for in the templates' own text only, never in an inserted value.
#pragma once

#include "app/clock.hpp"
#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "app/user_prompt.hpp"
#include "parser_object.hpp"
#include "report_throttle.hpp"
#include "settings/comm_params.hpp"
#include "settings/web_connections.hpp"
#include "unsent_documents.hpp"
#include "web_upload.hpp"
#include "xml_text.hpp"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace calvetor::capture {

namespace codes {
inline constexpr std::int32_t kFileNotFound = 53;
} // namespace codes

// The source of the output stage's own errors.
inline constexpr const char* kOutputErrorSource = "clsCommParams";

// What the output stage uses besides the channel record.
struct OutputServices {
    const ProgramPaths& paths; // the template files
    Reporter& reporter;
    UserPrompt& prompt;
    const Clock& clock;                   // time-stamped output names
    const WebConnections& webConnections; // the web settings of the connection types
    Uploads& uploads;
    UnsentDocuments& outbox; // documents that could not be delivered yet
};

// Where the last document of ParseDataDevice went.
struct Delivery {
    enum class Road {
        None,          // nothing to deliver, or a failure
        HeldBack,      // the channel has unsaved settings; not kept
        NotConfigured, // the web connection lacks settings; not kept
        File,          // written to `target`
        Upload,        // uploaded to the service at `target` (its URL without query)
        Unsent,        // kept in Unsent/ as `target`, delivered later by itself
    };
    Road road = Road::None;
    std::string target;
    std::string name;    // File, Upload: the document's file or upload name
    std::string failure; // Unsent: why it was not delivered
};

enum class DocumentOutcome { Failed, NoData, Built };

// What BuildXMLDocument made of a message: the document when Built.
struct BuiltDocument {
    DocumentOutcome outcome = DocumentOutcome::Failed;
    std::string text;
    bool keptUnread = false; // Failed: the message is in Unread/
};

// A built document with everything its delivery needs, taken from the
// channel and the web settings when the message was read, so that it can be
// delivered on another thread while the channel goes on.
struct DeliveryJob {
    std::string deviceName; // for the reports
    std::string equipName;
    std::string document;
    std::string folder; // a file: the channel's output folder
    bool uniqueName = false;
    std::optional<UploadJob> upload; // an upload instead of a file
    std::string uploadTarget;        // the service's URL without query
    // The time of a unique name; none: the time of the delivery.
    std::optional<LocalDateTime> namedAt = std::nullopt;
    // Where the unique name is written down before its file is created.
    std::string claimFile = "";
    int deviceNumber = 0;    // the channel, 1 to 4
    bool showFailure = true; // false: a failure goes to the error log only
    // The queue the document waits in (see Destination::queueKey).
    std::string queueKey() const;
};

class OutputStage {
  public:
    explicit OutputStage(OutputServices services) : services_(std::move(services)) {}

    // Parses `InputData` with the channel's parsing-library object, builds
    // the document and delivers it as the channel is configured. True when
    // the document was delivered, kept for the channel's saved destination
    // or not needed; false after a failure, which has been reported.
    bool ParseDataDevice(const clsCommParams& channel, ParserObject& parser,
                         const std::string& InputData, std::int16_t ChannelNumber);

    // ParseDataDevice in two halves. The first, on the channel's thread,
    // builds the document and decides its road: false after a reported
    // failure; `job` set when there is a document to deliver (a channel with
    // unsaved settings or a web connection without settings has shown why
    // there is none). `parser` null: the channel has no library object, a
    // reported failure. The second may run on any thread: false after a
    // reported failure; `delivered` says where the document went.
    // `keptUnread`, when given, says whether a failed message is in Unread/.
    bool PrepareDelivery(const clsCommParams& channel, const data::Object* parser,
                         const std::string& InputData, std::int16_t ChannelNumber,
                         std::optional<DeliveryJob>& job, bool* keptUnread = nullptr);
    bool PrepareDelivery(const clsCommParams& channel, ParserObject& parser,
                         const std::string& InputData, std::int16_t ChannelNumber,
                         std::optional<DeliveryJob>& job, bool* keptUnread = nullptr);
    // A document that did not reach its folder or service is kept in
    // Unsent/ (road Unsent), and the report says where.
    bool RunDelivery(const DeliveryJob& job, Delivery& delivered);

    // Writes a document kept in Unsent/ into its folder and removes it from
    // there: true when it is in its folder (also when a crash came between
    // the two before). A failure is reported, with the message box when
    // `showFailure`, and the document stays kept.
    bool WriteKeptDocument(const KeptDocument& document, bool showFailure, Delivery& delivered);

    // ParseDataDevice without the delivery. A message the library cannot
    // read is kept in the program folder's Unread/.
    BuiltDocument BuildXMLDocument(const clsCommParams& channel, ParserObject& parser,
                                   const std::string& InputData, std::int16_t ChannelNumber);

    // Replaces HEADER_ELEMENT of `Document` by the header template filled
    // from the parser's header texts.
    bool AddXMLHeaderData(FilledTemplate& Document, const ParserObject& Parser);
    // Reads RecordKind's data template into ElementText and replaces the
    // recordset's field names by their values. `Records` null: the library
    // could not build the recordset, a reported failure.
    bool ReadXMLTemplateDoReplace(const std::string& RecordKind, const Recordset* Records,
                                  FilledTemplate& ElementText);
    // The whole file as single-byte text; a missing or unreadable file is
    // reported (with the message box) and gives false.
    bool ReadTextFromFile(const std::string& Path, std::string& Text);
    // Writes `document` into `folder`, replacing the file in one step; safe
    // on any thread.
    // A unique name is of `namedAt` (else now) or the next free second;
    // it is written into `claimFile`, when given, before its file is created.
    bool WriteXMLDataFile(const std::string& folder, bool uniqueName, const std::string& EquipName,
                          const std::string& document, Delivery& delivered,
                          const std::optional<LocalDateTime>& namedAt = std::nullopt,
                          const std::string& claimFile = "");

    // Keeps a message that ended before it was complete in Unread/, never
    // parsed, and says so in the error log.
    void KeepIncompleteMessage(const clsCommParams& channel, const std::string& message,
                               const std::string& why, std::int16_t ChannelNumber);
    // Writes the summaries of repeated failures still counted (at a stop).
    void FlushReports();

    const Delivery& LastDelivery() const { return delivery_; }

  private:
    bool DecideDelivery(const clsCommParams& channel, std::string document,
                        std::int16_t ChannelNumber, std::optional<DeliveryJob>& job);
    // A document whose channel cannot say where it goes yet: kept until the
    // settings are saved; the reminder says so.
    void KeepForSavedDestination(const clsCommParams& channel, const std::string& document,
                                 std::int16_t ChannelNumber, std::string reminder,
                                 Delivery::Road road);
    // WriteXMLDataFile without its trap: throws Error, at `step`.
    void WriteDocumentFile(const std::string& folder, bool uniqueName, const std::string& EquipName,
                           const std::string& document, Delivery& delivered,
                           const std::optional<LocalDateTime>& namedAt,
                           const std::string& claimFile, int& step);
    bool PrepareUploadWhenConfigured(const clsCommParams& channel, DeliveryJob& job);
    void ShowExclamation(const std::string& text);
    // The throttle's decision on a channel's failure; summaries it gives
    // are written at once.
    ReportThrottle::Decision admit(std::int16_t ChannelNumber, const std::string& failure);
    void writeSummaries(int channelNumber, const std::vector<std::string>& summaries);
    // Keeps a message the library could not read; the note for its report.
    std::string KeepUnread(const std::string& modelId, const std::string& message,
                           bool* kept = nullptr);

    OutputServices services_;
    Delivery delivery_;
    std::set<std::string> prunedModels_; // whose Unread/ files were removed: said once
    ReportThrottle throttle_;
};

// The message shown when the library could not read a channel's message.
std::string ParseFailureChecklist(std::int16_t ChannelNumber);

} // namespace calvetor::capture
