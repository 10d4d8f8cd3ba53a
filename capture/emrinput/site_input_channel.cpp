/*
 * Answers an input-document channel's questions for one model. The model string serves as the
 * device name and its cut form as the equip name. The model table decides input capability and the
 * site's equipment list decides which models are known.
 */
#include "site_input_channel.hpp"

#include "settings/model_table.hpp"

namespace calvetor::capture {

SiteInputChannel::SiteInputChannel(std::string model, const EquipmentList& equipment,
                                   Reporter& reporter, const Clock& clock)
    : model_(std::move(model)), equipment_(equipment), reporter_(reporter), clock_(clock) {}

std::string SiteInputChannel::EquipName() const {
    return EquipNameOf(model_);
}

bool SiteInputChannel::IsInputCapableModel(std::string_view modelId) const {
    return capture::IsInputCapableModel(modelId);
}

bool SiteInputChannel::IsKnownModel(std::string_view model) const {
    return equipment_.IsKnownModel(model);
}

} // namespace calvetor::capture
