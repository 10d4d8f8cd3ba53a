#include "equipment.hpp"

#include "app/text.hpp"
#include "model_table.hpp"

#include <algorithm>
#include <cctype>
#include <map>

namespace calvetor::capture {
namespace {

// The field counts of a usable entry: without and with the response character.
constexpr std::size_t kShortEntryFields = 10;
constexpr std::size_t kLongEntryFields = 11;

// The number a key names when it is written as the loop writes key numbers:
// decimal digits without sign or leading zero.
std::optional<long> keyNumber(const std::string& key) {
    if (key.empty() || key.size() > 9 || key.front() == '0') return std::nullopt;
    if (!std::all_of(key.begin(), key.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
        return std::nullopt;
    return std::stol(key);
}

} // namespace

std::optional<std::vector<std::string>> ReadEquipmentEntries(const IniFile& ini) {
    const std::vector<IniEntry> section = ini.ReadSection(kEquipmentSection);
    const auto number = std::find_if(section.begin(), section.end(), [](const IniEntry& entry) {
        return equalsNoCase(entry.key, "Number");
    });
    if (number == section.end() || number->value.empty()) return std::nullopt;
    const long count = leadingInteger(number->value);

    // Reading keys 1 to Number one by one gives the present ones among them,
    // the first of equal keys winning; collecting them directly gives the
    // same without a loop over a huge Number.
    std::map<long, std::string> byNumber;
    for (const IniEntry& entry : section) {
        const auto index = keyNumber(entry.key);
        if (index && *index <= count) byNumber.emplace(*index, entry.value);
    }
    std::vector<std::string> entries;
    for (auto& [index, value] : byNumber)
        if (!value.empty()) entries.push_back(std::move(value));
    return entries;
}

std::optional<EquipmentEntry> FindEquipmentEntry(const std::vector<std::string>& entries,
                                                 std::string_view modelId) {
    for (const std::string& entry : entries) {
        std::vector<std::string> fields = split(entry, ':');
        if (fields.size() != kShortEntryFields && fields.size() != kLongEntryFields) continue;
        if (!equalsNoCase(fields.front(), modelId)) continue;
        fields.resize(kLongEntryFields);
        return EquipmentEntry{fields[0], fields[2], fields[3], fields[4], fields[5],
                              fields[6], fields[7], fields[8], fields[9], fields[10]};
    }
    return std::nullopt;
}

void EquipmentList::Load(const IniFile& ini) {
    items_.clear();
    if (const auto entries = ReadEquipmentEntries(ini))
        for (const std::string& entry : *entries)
            items_.push_back(split(entry, ':').front());
}

bool EquipmentList::IsKnownModel(std::string_view name) const {
    return std::any_of(items_.begin(), items_.end(), [name](const std::string& item) {
        return equalsNoCase(EquipNameOf(item), name);
    });
}

EquipmentSwitches ReadEquipmentSwitches(const IniFile& ini) {
    const long settle = leadingInteger(ini.GetString(kEquipmentSection, "InputSettleSeconds"));
    return {IsYes(ini.GetString(kEquipmentSection, "WriteReceiveDataLog")),
            IsYes(ini.GetString(kEquipmentSection, "ShowGetFromFileButton")),
            static_cast<int>(std::clamp<long>(settle, EquipmentSwitches::kMinInputSettleSeconds,
                                              EquipmentSwitches::kMaxInputSettleSeconds))};
}

} // namespace calvetor::capture
