// A one-row, in-memory recordset of text fields: what the capture program
// reads of a measurement record.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace calvetor {

inline constexpr int kVarCharType = 200;

struct RecordsetField {
    std::string name;
    int type = kVarCharType;
    int definedSize = 0;
    std::string value;
};

class Recordset {
  public:
    explicit Recordset(std::size_t expectedFields = 0) { fields_.reserve(expectedFields); }

    // Appends a field with its value; a value longer than the field's
    // defined size is refused with a run-time error.
    void appendField(std::string name, int definedSize, std::string value);

    const std::vector<RecordsetField>& fields() const { return fields_; }
    const RecordsetField* find(const std::string& name) const;

  private:
    std::vector<RecordsetField> fields_;
};

} // namespace calvetor
