// The input documents of one device channel: its InputDocument, answering
// the translation's questions from the channel's settings record, the
// channel's own document parser, the site's equipment list and the
// program's reporter and clock.
#pragma once

#include "app/clock.hpp"
#include "emrinput/input_channel.hpp"
#include "emrinput/input_document.hpp"

#include <string>

namespace calvetor::capture {

class clsCommParams;
class EquipmentList;

class ChannelInputDocument final : private InputDocumentChannel {
  public:
    // `parser` null: the channel's parser could not be created, and every
    // load fails with the object error.
    ChannelInputDocument(const clsCommParams& record, XmlDocument* parser,
                         const EquipmentList& equipment, Reporter& reporter, const Clock& clock)
        : record_(record), parser_(parser), equipment_(equipment), reporter_(reporter),
          clock_(clock) {}

    bool LoadInputXMLFile(const std::string& filePath,
                          std::optional<std::string_view> bytes = std::nullopt) {
        return document_.LoadInputXMLFile(filePath, bytes);
    }
    bool ProcessInputXMLFile() { return document_.ProcessInputXMLFile(); }
    const std::string& MsgToDevice() const { return document_.MsgToDevice(); }
    OrderPatient patient() const { return document_.patient(); }
    const ErrorInfo& lastFailure() const { return document_.lastFailure(); }

  private:
    std::string DeviceName() const override;
    std::string EquipName() const override;
    bool IsInputCapableModel(std::string_view modelId) const override;
    bool IsKnownModel(std::string_view model) const override;
    XmlDocument& InputDocumentParser() override;
    Reporter& ErrorReporter() override { return reporter_; }
    LocalDateTime Now() const override { return clock_.now(); }

    const clsCommParams& record_;
    XmlDocument* parser_;
    const EquipmentList& equipment_;
    Reporter& reporter_;
    const Clock& clock_;
    InputDocument document_{*this};
};

} // namespace calvetor::capture
