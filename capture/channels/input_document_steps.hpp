// The two steps by which a channel turns an input document into the
// instrument's command text, which its input scan then transmits.
#pragma once

#include "emrinput/channel_input_document.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace calvetor::capture {

class InputDocumentSteps {
  public:
    virtual ~InputDocumentSteps() = default;
    // Loads `bytes`, the document read from `filePath`.
    virtual bool LoadInputXMLFile(const std::string& filePath, std::string_view bytes) = 0;
    // The command text of the loaded document; nullopt after a reported
    // failure.
    virtual std::optional<std::string> ProcessInputXMLFile() = 0;
    // The patient the loaded document names.
    virtual OrderPatient patient() const = 0;
    // What the last failed step reported.
    virtual ErrorInfo lastFailure() const = 0;
};

// The steps of a channel of the program.
class ChannelInputSteps final : public InputDocumentSteps {
  public:
    ChannelInputSteps(const clsCommParams& record, XmlDocument* parser,
                      const EquipmentList& equipment, Reporter& reporter, const Clock& clock)
        : document_(record, parser, equipment, reporter, clock) {}
    bool LoadInputXMLFile(const std::string& filePath, std::string_view bytes) override {
        return document_.LoadInputXMLFile(filePath, bytes);
    }
    std::optional<std::string> ProcessInputXMLFile() override {
        if (!document_.ProcessInputXMLFile()) return std::nullopt;
        return document_.MsgToDevice();
    }
    OrderPatient patient() const override { return document_.patient(); }
    ErrorInfo lastFailure() const override { return document_.lastFailure(); }

  private:
    ChannelInputDocument document_;
};

} // namespace calvetor::capture
