/*
 * Keeps appended text fields in call order and looks them up by name without regard to case,
 * returning the first match or null.
 */
#include "recordset.hpp"

#include "../core/text.hpp"
#include "calvetor/runtime_error.hpp"

#include <algorithm>

namespace calvetor {

void Recordset::appendField(std::string name, int definedSize, std::string value) {
    // A value exactly definedSize long fits; one character longer throws before anything is
    // appended.
    if (value.size() > static_cast<std::size_t>(definedSize))
        throw RuntimeError(errors::kMultipleStepOperation,
                           "Multiple-step operation generated errors. Check each status value.");
    fields_.push_back({std::move(name), kVarCharType, definedSize, std::move(value)});
}

const RecordsetField* Recordset::find(const std::string& name) const {
    const auto found = std::find_if(fields_.begin(), fields_.end(), [&](const auto& field) {
        return equalsNoCase(field.name, name);
    });
    return found == fields_.end() ? nullptr : &*found;
}

} // namespace calvetor
