// The [Equipment] section of the INI file: the serial parameters of every
// model the site uses, one entry per model under the keys 1 to Number, each
// "model id:(unused):handshaking:first char:last char:input time-out:baud
// rate:data bits:parity:stop bits[:response char]"; and two switches.
#pragma once

#include "ini_file.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

inline constexpr std::string_view kEquipmentSection = "Equipment";

// The values of the keys 1 to Number, in key order, leaving out keys that are
// absent or empty; nullopt when Number is absent or empty.
std::optional<std::vector<std::string>> ReadEquipmentEntries(const IniFile& ini);

// One usable equipment entry: its serial parameters as the INI file holds
// them (field 1 is not used by the program).
struct EquipmentEntry {
    std::string modelId, handshaking, firstChar, lastChar, inTimeOut, baudRate, dataBits, parity,
        stopBits, responseChar;
};

// The first entry of 10 or 11 fields whose model id equals `modelId` (case
// ignored); entries with other field counts are not usable.
std::optional<EquipmentEntry> FindEquipmentEntry(const std::vector<std::string>& entries,
                                                 std::string_view modelId);

// The models the site's equipment entries name, in entry order.
class EquipmentList {
  public:
    void Load(const IniFile& ini);
    const std::vector<std::string>& items() const { return items_; }

    // Some item, cut before "(" as EquipName is, equals `name` (case ignored).
    bool IsKnownModel(std::string_view name) const;

  private:
    std::vector<std::string> items_;
};

struct EquipmentSwitches {
    bool writeReceiveDataLog = false;   // the trace log
    bool showGetFromFileButton = false; // the panels' "Get from file" buttons
    // How long an input document whose writer cannot be seen (on a network
    // share) must stay unchanged before it is taken: 2 s at least.
    int inputSettleSeconds = kMinInputSettleSeconds;
    static constexpr int kMinInputSettleSeconds = 2;
    static constexpr int kMaxInputSettleSeconds = 600;
};

// Read once at start-up; a switch is on when its value is "Y" in any case.
EquipmentSwitches ReadEquipmentSwitches(const IniFile& ini);

// The INI file's yes/no values: "Y" in any case is true, anything else false.
inline bool IsYes(std::string_view value) {
    return value == "Y" || value == "y";
}
inline const char* YesNo(bool value) {
    return value ? "Y" : "N";
}

} // namespace calvetor::capture
