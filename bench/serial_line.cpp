/*
 * Picks the equipment entry with the highest baud rate among all model-table ids that map to the
 * library's model, and counts that line's bits per character.
 */
#include "serial_line.hpp"

#include "settings/equipment.hpp"
#include "settings/model_table.hpp"

#include <cstdlib>

namespace calvetor::bench {

std::optional<SerialLine> fastestLineOf(const std::vector<std::string>& equipmentEntries,
                                        std::string_view model) {
    std::optional<SerialLine> fastest;
    for (const capture::ModelInfo& info : capture::kModelTable) {
        if (capture::EquipNameOf(info.id) != model) continue;
        const auto entry = capture::FindEquipmentEntry(equipmentEntries, info.id);
        if (!entry) continue;
        // A baud text that atol cannot read gives 0, and the entry is skipped.
        const long baudRate = std::atol(entry->baudRate.c_str());
        if (baudRate <= 0) continue;
        const int parityBits = entry->parity == "N" || entry->parity == "n" ? 0 : 1;
        // With 8 data bits, no parity and 1 stop bit: 1 + 8 + 0 + 1 = 10 bits.
        const int bits = 1 + std::atoi(entry->dataBits.c_str()) + parityBits +
                         std::atoi(entry->stopBits.c_str());
        // The test is strictly greater, so on equal rates the first entry in table order stays.
        if (!fastest || baudRate > fastest->baudRate)
            fastest = SerialLine{std::string(info.id), baudRate, bits};
    }
    return fastest;
}

} // namespace calvetor::bench
