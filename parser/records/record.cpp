/*
 * Builds measurement records from a declarative schema. Each setter writes a normalised text into
 * a two-entry slot per setter; the two entries are used by index for indexed setters, and scalar
 * setters use entry 0. Some setters also write a linked slot (keratometry axes, IOP) or raise
 * HasData or the second flag. A recordset is built fresh on every call by reading the slots in the
 * schema's field order, so it is a snapshot of the texts at that moment.
 */
#include "record.hpp"

#include "../core/error_log.hpp"
#include "../core/text.hpp"
#include "calvetor/runtime_error.hpp"
#include "record_classes.hpp"

#include <cmath>
#include <functional>
#include <map>

namespace calvetor {
namespace {

std::string normalised(Normalise rule, std::string_view given) {
    std::string text(given);
    switch (rule) {
    case Normalise::None:
    case Normalise::IopCc:
    case Normalise::Flag:
        return text;
    case Normalise::Trim:
        return trim(text);
    // FormatSphere trims the text itself, so no trim is done first.
    case Normalise::Sphere:
        FormatSphere(text); // trims itself
        return text;
    case Normalise::Cylinder:
        FormatCylinder(text);
        return text;
    case Normalise::Axis:
    case Normalise::FlatAxis:
    case Normalise::SteepAxis:
        text = trim(text);
        FormatAxis(text);
        return text;
    case Normalise::BlankZero:
        text = trim(text);
        BlankZeroValue(text);
        return text;
    case Normalise::Addition:
        // Every "+" is removed, not only a leading one; "+0.00" would then be blanked if
        // isZeroValue treats it as zero.
        std::erase(text, '+');
        text = trim(text);
        return isZeroValue(text) ? std::string() : text;
    }
    return text;
}

// The axis at right angles to `axis` (already formatted), or empty.
std::string perpendicularAxis(const std::string& axis) {
    if (axis.empty()) return {};
    // With the default rounding mode nearbyint takes halves to the even neighbour, so 44.5 becomes
    // 44 and 45.5 becomes 46.
    const double whole = std::nearbyint(valueOf(axis)); // halves to the even neighbour
    const long n = std::lround(whole);
    // Axes above 90 go down and the rest go up: 180 gives 90, 45 gives 135 and 90 gives 180.
    std::string other = std::to_string(n > 90 ? n - 90 : n + 90);
    FormatAxis(other);
    return other;
}

} // namespace

std::vector<FieldRule> fieldsPerEye(std::initializer_list<EyeFieldPattern> patterns,
                                    std::string_view first, std::string_view second) {
    std::vector<FieldRule> fields;
    int index = 0;
    // All fields for the first suffix (index 0) come before all fields for the second (index 1),
    // so the table order is grouped by eye.
    for (std::string_view suffix : {first, second}) {
        for (const auto& pattern : patterns) {
            std::string name(pattern.pattern);
            // Each pattern needs "{}"; without it, find returns npos and replace throws
            // std::out_of_range.
            name.replace(name.find("{}"), 2, suffix);
            fields.push_back({name, pattern.setter, index, pattern.size});
        }
        ++index;
    }
    return fields;
}

std::vector<FieldRule> scalarFields(std::initializer_list<EyeFieldPattern> patterns) {
    std::vector<FieldRule> fields;
    for (const auto& pattern : patterns)
        fields.push_back({std::string(pattern.pattern), pattern.setter, -1, pattern.size});
    return fields;
}

std::vector<FieldRule> concat(std::initializer_list<std::vector<FieldRule>> groups) {
    std::vector<FieldRule> all;
    for (const auto& group : groups)
        all.insert(all.end(), group.begin(), group.end());
    return all;
}

// Every setter slot starts as two empty strings. Only a reference to the schema is kept, so the
// schema must outlive the record.
Record::Record(const RecordSchema& schema) : schema_(schema), values_(schema.setters.size()) {}

void Record::set(int setter, long index, std::string_view text) {
    if (!at(schema_.setters, setter).indexed) raiseWrongNumberOfArguments();
    if (index != 0 && index != 1) raiseSubscriptOutOfRange();
    store(setter, static_cast<int>(index), text);
}

void Record::set(int setter, std::string_view text) {
    if (at(schema_.setters, setter).indexed) raiseWrongNumberOfArguments();
    store(setter, 0, text);
}

void Record::setFlag(int setter, bool value) {
    // A setter whose rule is not Flag is silently ignored here.
    if (at(schema_.setters, setter).normalise == Normalise::Flag) secondFlag_ = value;
}

void Record::store(int setter, int index, std::string_view given) {
    const SetterRule& rule = at(schema_.setters, setter);
    std::string text = normalised(rule.normalise, given);
    // This reference stays valid through the linked writes below because values_ is never resized.
    auto& slot = values_[static_cast<std::size_t>(setter)];
    switch (rule.normalise) {
    case Normalise::FlatAxis:
        // Setting the flat axis to 180 makes the same eye's steep axis 90 (FormatAxis is applied
        // to it). The steep-axis case below works the same way in reverse.
        values_.at(clsKMData::KM_SteepAXIS)[index] = perpendicularAxis(text);
        break;
    case Normalise::SteepAxis:
        values_.at(clsKMData::KM_FlatAXIS)[index] = perpendicularAxis(text);
        break;
    case Normalise::IopCc:
        // A text that is already in IOP is kept, so a value set directly wins over one filled from
        // the Cc setter.
        if (values_.at(clsIOPData::IOP)[index].empty()) values_.at(clsIOPData::IOP)[index] = text;
        break;
    default:
        break;
    }
    slot[index] = std::move(text);
    // The flag is raised even when normalisation left the text empty.
    if (rule.raises == RaisesFlag::HasData) hasData_ = true;
    if (rule.raises == RaisesFlag::Second) secondFlag_ = true;
}

const std::string& Record::text(int setter, int index) const {
    return at(at(values_, setter), index < 0 ? 0 : index);
}

std::shared_ptr<Recordset> Record::recordset() const {
    try {
        auto recordset = std::make_shared<Recordset>(schema_.fields.size());
        for (const FieldRule& field : schema_.fields)
            recordset->appendField(field.name, field.size, text(field.setter, field.index));
        return recordset;
    } catch (const RuntimeError& error) {
        // The error is logged under the recordset's name, and null is returned instead of a partly
        // built recordset.
        WriteErrorLog(std::string(schema_.recordsetName), error);
        return nullptr;
    }
}

std::optional<bool> Record::flagByName(std::string_view name) const {
    if (equalsNoCase(name, "HasData")) return hasData_;
    if (!schema_.secondFlag.empty() && equalsNoCase(name, schema_.secondFlag)) return secondFlag_;
    return std::nullopt;
}

std::shared_ptr<Record> createRecord(std::string_view className) {
    // The map is built once; each call of a factory gives a new, empty record. An unknown name
    // gives null.
    static const std::map<std::string_view, std::function<std::shared_ptr<Record>()>> factories{
        {"clsIOPData", [] { return std::make_shared<clsIOPData>(); }},
        {"clsKMData", [] { return std::make_shared<clsKMData>(); }},
        {"clsKMPeriphData", [] { return std::make_shared<clsKMPeriphData>(); }},
        {"clsARData", [] { return std::make_shared<clsARData>(); }},
        {"clsLMData", [] { return std::make_shared<clsLMData>(); }},
        {"clsAuPhData", [] { return std::make_shared<clsAuPhData>(); }},
        {"clsPachyData", [] { return std::make_shared<clsPachyData>(); }},
        {"clsQrxData", [] { return std::make_shared<clsQrxData>(); }},
        {"clsBinocData", [] { return std::make_shared<clsBinocData>(); }},
    };
    const auto found = factories.find(className);
    return found == factories.end() ? nullptr : found->second();
}

} // namespace calvetor
