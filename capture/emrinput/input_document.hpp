// EMR input documents: loading and checking a document and translating it
// into the command text of the channel's instrument. A channel's input steps
// own one InputDocument, which keeps the elements of the last loaded document
// between loading and translation, and the command text of the last
// translation.
//
// Every operation traps its own failures: it reports them through the
// channel's ReportError, with a message box, and answers false.
#pragma once

#include "app/trap.hpp"
#include "emrinput/input_channel.hpp"
#include "emrinput/xml_document.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace calvetor::capture {

// The source of the values (Header/SourceID, upper case) and the refraction
// of both eyes.
struct RefractionElements {
    std::string sourceId; // "AR", "LM" or "CO"
    XmlElement phoropterData;
    XmlElement rightEye; // OD
    XmlElement leftEye;  // OS
};

// The patient an input document names (Header/PatientID and PatientName,
// trimmed; empty when missing).
struct OrderPatient {
    std::string id;
    std::string name;
    bool operator==(const OrderPatient&) const = default;
};

// One horizontal and one vertical prism for both eyes together.
struct MergedPrism {
    double horizontal = 0;
    std::string horizontalBase; // "I" or "O"
    double vertical = 0;
    std::string verticalBase; // "U" or "D"
};

class InputDocument {
  public:
    explicit InputDocument(InputDocumentChannel& channel) : channel_(channel) {}
    InputDocument(const InputDocument&) = delete;
    InputDocument& operator=(const InputDocument&) = delete;

    // Loads the document at `filePath` with the channel's parser and checks
    // its root, Header, DataSet, CompanyName and Model. With `bytes`, the
    // document is those bytes, already read from `filePath`.
    bool LoadInputXMLFile(const std::string& filePath,
                          std::optional<std::string_view> bytes = std::nullopt);

    // Translates the loaded document into MsgToDevice with the translation
    // of the channel's model.
    bool ProcessInputXMLFile();
    // The refractor heads (AutoDioptrixMS, Optavist500) and DioptrixQrx.
    bool ProcessAutoPhorInputXMLFile();
    // The Visiquant acuity and refraction system.
    bool ProcessVisiquantInputXMLFile();

    // Combines the Prism_Data elements of both eyes; nullopt (after
    // reporting) when an element is missing.
    std::optional<MergedPrism> MergeInputPrismValues(const std::optional<XmlElement>& rightPrism,
                                                     const std::optional<XmlElement>& leftPrism);

    // The patient of the loaded document.
    OrderPatient patient() const;

    // The command text of the last translation; empty after a failed one.
    const std::string& MsgToDevice() const { return msgToDevice_; }
    // The failure of the last load or translation that failed.
    const ErrorInfo& lastFailure() const { return lastFailure_; }

  private:
    // What both translations begin with: MsgToDevice cleared, SourceID and
    // the refraction elements checked. Throws Error on a failed check.
    RefractionElements beginTranslation();
    // The trap's failure step of loading and translating: keeps the failure.
    auto keepFailure() {
        return [this](const TrapReport& report) { lastFailure_ = report.error; };
    }

    InputDocumentChannel& channel_;
    std::optional<XmlElement> root_;
    std::optional<XmlElement> header_;
    std::optional<XmlElement> dataSet_;
    std::string msgToDevice_;
    ErrorInfo lastFailure_;
};

// The largest input document accepted, in bytes.
inline constexpr long long kMaxInputDocumentSize = 1024 * 1024;

} // namespace calvetor::capture
