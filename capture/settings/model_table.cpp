/*
 * Maps model ids to display names and back, and reports input capability, by scanning kModelTable
 * from the start and taking the first exact match. A separate helper cuts a device name down to
 * its model name.
 */
#include "model_table.hpp"

namespace calvetor::capture {

std::string ModelIdToDisplay(std::string_view modelId) {
    for (const ModelInfo& model : kModelTable)
        if (model.id == modelId) return std::string(model.displayName);
    return std::string(kUnknownModel);
}

std::string DisplayToModelId(std::string_view displayName) {
    for (const ModelInfo& model : kModelTable)
        if (model.displayName == displayName) return std::string(model.id);
    return std::string(kUnknownModel);
}

bool IsInputCapableModel(std::string_view modelId) {
    for (const ModelInfo& model : kModelTable)
        if (model.id == modelId) return model.inputCapable;
    return false;
}

std::string EquipNameOf(std::string_view deviceName) {
    const std::size_t open = deviceName.find('(');
    if (open == std::string_view::npos || open == 0) return std::string(deviceName);
    std::string name(deviceName.substr(0, open));
    // find_last_not_of(' ') + 1 removes only trailing spaces. "WM-810 (USB)" gives "WM-810 " and
    // then "WM-810". " (x)" has no non-blank, so npos + 1 wraps to 0 and the result is "".
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

} // namespace calvetor::capture
