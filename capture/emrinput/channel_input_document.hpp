// The input-document operations of a channel record: clsCommParams keeps one
// ChannelInputDocument and forwards LoadInputXMLFile and ProcessInputXMLFile
// to it. It answers the translation's questions from the record, the site's
// equipment list, the program's reporter and clock.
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
    ChannelInputDocument(clsCommParams& record, const EquipmentList& equipment, Reporter& reporter,
                         const Clock& clock)
        : record_(record), equipment_(equipment), reporter_(reporter), clock_(clock) {}

    bool LoadInputXMLFile(const std::string& filePath) {
        return document_.LoadInputXMLFile(filePath);
    }
    bool ProcessInputXMLFile() { return document_.ProcessInputXMLFile(); }

  private:
    std::string DeviceName() const override;
    std::string EquipName() const override;
    bool IsInputCapableModel(std::string_view modelId) const override;
    bool IsKnownModel(std::string_view model) const override;
    XmlDocument& InputDocumentParser() override;
    Reporter& ErrorReporter() override { return reporter_; }
    LocalDateTime Now() const override { return clock_.now(); }
    void SetMsgToDevice(const std::string& text) override;

    clsCommParams& record_;
    const EquipmentList& equipment_;
    Reporter& reporter_;
    const Clock& clock_;
    InputDocument document_{*this};
};

} // namespace calvetor::capture
