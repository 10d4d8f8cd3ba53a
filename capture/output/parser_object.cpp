/*
 * Forwards each ParserObject question to the library object it wraps; it holds only a reference,
 * so that object must outlive this adapter.
 */
#include "parser_object.hpp"

#include "calvetor/runtime_error.hpp"

namespace calvetor::capture {

std::string LibraryParserObject::ParseInputDataStream(const std::string& EquipName,
                                                      const std::string& InputData) {
    return object_.parse(EquipName, InputData);
}

std::optional<std::string> LibraryParserObject::Text(const char* property) const {
    return object_.text(property);
}

std::optional<bool> LibraryParserObject::Flag(const char* property) const {
    return object_.flag(property);
}

std::optional<std::optional<Recordset>>
LibraryParserObject::RecordsetOf(const char* member, const char* property) const {
    const auto record = object_.object(member);
    if (!record) return std::nullopt;
    // A member that holds no record reaches required as null, which gives the RuntimeError the
    // interface promises; a missing member has already returned nullopt above.
    const data::Object* held = *record ? &**record : nullptr;
    return required(held).recordset(property);
}

} // namespace calvetor::capture
