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
#include "settings/comm_params.hpp"
#include "settings/web_connections.hpp"
#include "xml_text.hpp"

#include <cstdint>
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
};

// Where the last document of ParseDataDevice went.
struct Delivery {
    enum class Road {
        None,          // nothing to deliver, or a failure
        HeldBack,      // the channel has unsaved settings
        NotConfigured, // the web connection lacks settings
        File,          // written to `target`
        Upload,        // uploaded to the service at `target` (its URL without query)
    };
    Road road = Road::None;
    std::string target;
};

enum class DocumentOutcome { Failed, NoData, Built };

class OutputStage {
  public:
    explicit OutputStage(OutputServices services) : services_(std::move(services)) {}

    // Parses `InputData` with the channel's parsing-library object, builds
    // the document and delivers it as the channel is configured. True when
    // the document was delivered, held back or not needed; false after a
    // failure, which has been reported.
    bool ParseDataDevice(clsCommParams& channel, const std::string& InputData,
                         std::int16_t ChannelNumber);
    bool ParseDataDevice(clsCommParams& channel, ParserObject& parser, const std::string& InputData,
                         std::int16_t ChannelNumber);

    // ParseDataDevice without the delivery: the document, when Built, is the
    // channel's output document.
    DocumentOutcome BuildXMLDocument(clsCommParams& channel, ParserObject& parser,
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
    // Writes the channel's output document into its output folder, replacing
    // the file in one step.
    bool WriteXMLDataFile(clsCommParams& channel, const std::string& EquipName);

    const Delivery& LastDelivery() const { return delivery_; }

  private:
    bool DeliverDocument(clsCommParams& channel);
    bool UploadWhenConfigured(clsCommParams& channel);
    void ShowExclamation(const std::string& text);

    OutputServices services_;
    Delivery delivery_;
};

// The message shown when the library could not read a channel's message.
std::string ParseFailureChecklist(std::int16_t ChannelNumber);

} // namespace calvetor::capture
