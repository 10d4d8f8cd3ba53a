// What the output stage asks of a channel's parsing-library object. Every
// member is reached by name when it is needed, so a library that lacks one
// answers "no such member" (std::nullopt) instead of failing the merge.
#pragma once

#include <calvetor/calvetor_data.hpp>

#include <optional>
#include <string>
#include <vector>

namespace calvetor::capture {

// One record's fields, as its recordset gives them.
using Recordset = std::vector<data::Field>;

class ParserObject {
  public:
    virtual ~ParserObject() = default;

    // The library's answer; "Was OK" (in any letter case) within it means
    // success.
    virtual std::string ParseInputDataStream(const std::string& EquipName,
                                             const std::string& InputData) = 0;
    // A header text (CompanyName, ...), or nullopt when there is no such
    // property.
    virtual std::optional<std::string> Text(const char* property) const = 0;
    // A has-property (HasLMData, ...), or nullopt when there is none.
    virtual std::optional<bool> Flag(const char* property) const = 0;
    // The recordset `property` of the record in `member`: nullopt when the
    // object lacks the member or the record the property; an empty inner
    // optional when the library could not build the recordset. A member
    // that holds no record throws RuntimeError (object not set).
    virtual std::optional<std::optional<Recordset>> RecordsetOf(const char* member,
                                                                const char* property) const = 0;
};

// The parsing library's own object, through its C interface.
class LibraryParserObject final : public ParserObject {
  public:
    explicit LibraryParserObject(const data::Object& object) : object_(object) {}

    std::string ParseInputDataStream(const std::string& EquipName,
                                     const std::string& InputData) override;
    std::optional<std::string> Text(const char* property) const override;
    std::optional<bool> Flag(const char* property) const override;
    std::optional<std::optional<Recordset>> RecordsetOf(const char* member,
                                                        const char* property) const override;

  private:
    const data::Object& object_;
};

} // namespace calvetor::capture
