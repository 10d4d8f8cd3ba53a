// The measurement record classes. Every class is one declarative schema: its
// setters in slot order (indexed or not, how the text is normalised, which
// flag it raises) and its recordset fields in table order. One generic
// record drives setters, access by name and the recordset from the schema.
#pragma once

#include "recordset.hpp"

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvetor {

enum EyeSide { rightOD = 0, leftOS = 1, BothOU = 2 };
enum VisionTestFN { VisionTest_Far = 0, VisionTest_Near = 1 };

enum class Normalise {
    None,      // stored unchanged
    Trim,      // blanks removed at both ends
    Sphere,    // trimmed, FormatSphere
    Cylinder,  // trimmed, FormatCylinder
    Axis,      // trimmed, FormatAxis
    BlankZero, // trimmed, BlankZeroValue
    Addition,  // "+" removed, trimmed, a zero value blanked
    FlatAxis,  // axis; the steep axis of the eye follows (keratometry)
    SteepAxis, // axis; the flat axis of the eye follows
    IopCc,     // unchanged; also fills an empty IOP of the same eye
    Flag,      // Boolean argument stored in the second flag
};

enum class RaisesFlag { None, HasData, Second };

struct SetterRule {
    std::string_view name;
    bool indexed;
    Normalise normalise;
    RaisesFlag raises;
};

struct FieldRule {
    std::string name;
    int setter; // slot of the setter whose text the field shows
    int index;  // 0 or 1 for indexed setters, -1 otherwise
    int size;
};

struct RecordSchema {
    std::string_view className;     // e.g. "clsLMData"
    std::string_view recordsetName; // e.g. "LMDataRecordset"
    std::string_view secondFlag;    // "HasNearPrsData", "HasSubjData" or empty
    std::vector<SetterRule> setters;
    std::vector<FieldRule> fields;
};

// A group of per-eye fields written once with "{}" where the eye's suffix
// goes: FieldsPerEye({{"Sphere{}", Sphere}}, "OD", "OS") gives SphereOD
// (index 0) and SphereOS (index 1), all OD fields first.
struct EyeFieldPattern {
    std::string_view pattern;
    int setter;
    int size = 10;
};
std::vector<FieldRule> fieldsPerEye(std::initializer_list<EyeFieldPattern> patterns,
                                    std::string_view first, std::string_view second);
std::vector<FieldRule> scalarFields(std::initializer_list<EyeFieldPattern> fields);
std::vector<FieldRule> concat(std::initializer_list<std::vector<FieldRule>> groups);

class Record {
  public:
    explicit Record(const RecordSchema& schema);
    virtual ~Record() = default;

    const RecordSchema& schema() const { return schema_; }
    bool HasData() const { return hasData_; }
    bool secondFlag() const { return secondFlag_; }

    // Indexed setter: index 0 or 1, anything else is a subscript error.
    void set(int setter, long index, std::string_view text);
    // Scalar setter.
    void set(int setter, std::string_view text);
    // The Boolean setter of a second flag (clsQrxData.HasSubjData).
    void setFlag(int setter, bool value);

    // The text a field shows now.
    const std::string& text(int setter, int index) const;

    // A new snapshot recordset; null when it cannot be built (logged).
    std::shared_ptr<Recordset> recordset() const;

    // Member lookup by name for the boundary: a Boolean flag, or nullopt.
    std::optional<bool> flagByName(std::string_view name) const;

  private:
    void store(int setter, int index, std::string_view text);

    const RecordSchema& schema_;
    std::vector<std::array<std::string, 2>> values_; // one pair per setter slot
    bool hasData_ = false;
    bool secondFlag_ = false;
};

// Creates a new, empty record of the class named (e.g. "clsLMData"), or null.
std::shared_ptr<Record> createRecord(std::string_view className);

} // namespace calvetor
