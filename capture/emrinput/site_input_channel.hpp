// A channel of one model with a site's equipment list and nothing else: the
// converter tool and the fuzz target translate input documents through it,
// without ports or a window.
#pragma once

#include "app/clock.hpp"
#include "emrinput/input_channel.hpp"
#include "emrinput/xml_document.hpp"
#include "settings/equipment.hpp"

#include <string>

namespace calvetor::capture {

class SiteInputChannel final : public InputDocumentChannel {
  public:
    SiteInputChannel(std::string model, const EquipmentList& equipment, Reporter& reporter,
                     const Clock& clock);

    std::string DeviceName() const override { return model_; }
    std::string EquipName() const override;
    bool IsInputCapableModel(std::string_view modelId) const override;
    bool IsKnownModel(std::string_view model) const override;
    XmlDocument& InputDocumentParser() override { return parser_; }
    Reporter& ErrorReporter() override { return reporter_; }
    LocalDateTime Now() const override { return clock_.now(); }

  private:
    std::string model_;
    const EquipmentList& equipment_;
    Reporter& reporter_;
    const Clock& clock_;
    XmlDocument parser_;
};

} // namespace calvetor::capture
