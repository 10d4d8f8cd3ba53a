#include "recordset.hpp"

#include "../core/text.hpp"
#include "calvetor/runtime_error.hpp"

#include <algorithm>

namespace calvetor {

void Recordset::appendField(std::string name, int definedSize) {
    fields_.push_back({std::move(name), kVarCharType, definedSize, {}});
}

namespace {
template <typename Fields> auto* findIn(Fields& fields, const std::string& name) {
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const auto& field) {
        return equalsNoCase(field.name, name);
    });
    return found == fields.end() ? nullptr : &*found;
}
} // namespace

const RecordsetField* Recordset::find(const std::string& name) const {
    return findIn(fields_, name);
}

void Recordset::setValue(const std::string& name, std::string value) {
    RecordsetField* field = findIn(fields_, name);
    if (field == nullptr)
        throw RuntimeError(3265, "Item cannot be found in the collection corresponding to "
                                 "the requested name or ordinal.");
    if (value.size() > static_cast<std::size_t>(field->definedSize))
        throw RuntimeError(errors::kMultipleStepOperation,
                           "Multiple-step operation generated errors. Check each status value.");
    field->value = std::move(value);
}

} // namespace calvetor
