// The two steps by which a channel record turns an input document into the
// instrument's command text (left in the record's MsgToDevice).
#pragma once

#include "emrinput/channel_input_document.hpp"

#include <string>

namespace calvetor::capture {

class InputDocumentSteps {
  public:
    virtual ~InputDocumentSteps() = default;
    virtual bool LoadInputXMLFile(const std::string& filePath) = 0;
    virtual bool ProcessInputXMLFile() = 0;
};

// The record's own steps.
class RecordInputDocument final : public InputDocumentSteps {
  public:
    RecordInputDocument(clsCommParams& record, const EquipmentList& equipment, Reporter& reporter,
                        const Clock& clock)
        : document_(record, equipment, reporter, clock) {}
    bool LoadInputXMLFile(const std::string& filePath) override {
        return document_.LoadInputXMLFile(filePath);
    }
    bool ProcessInputXMLFile() override { return document_.ProcessInputXMLFile(); }

  private:
    ChannelInputDocument document_;
};

} // namespace calvetor::capture
