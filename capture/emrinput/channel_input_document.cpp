/*
 * Answers the translation's questions for one channel by forwarding them to its settings record,
 * the model table, the equipment list and its parser.
 */
#include "channel_input_document.hpp"

#include "settings/comm_params.hpp"
#include "settings/equipment.hpp"
#include "settings/model_table.hpp"

#include "calvetor/runtime_error.hpp"

namespace calvetor::capture {

std::string ChannelInputDocument::DeviceName() const {
    return record_.DeviceName();
}

std::string ChannelInputDocument::EquipName() const {
    return record_.EquipName();
}

bool ChannelInputDocument::IsInputCapableModel(std::string_view modelId) const {
    // The call is qualified because an unqualified call here would find this member and call
    // itself.
    return capture::IsInputCapableModel(modelId);
}

bool ChannelInputDocument::IsKnownModel(std::string_view model) const {
    return equipment_.IsKnownModel(model);
}

XmlDocument& ChannelInputDocument::InputDocumentParser() {
    return required(parser_);
}

} // namespace calvetor::capture
