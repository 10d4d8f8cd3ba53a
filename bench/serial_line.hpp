// How long a message takes on its instrument's serial line, from the line
// settings of the site's [Equipment] entries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace calvetor::bench {

struct SerialLine {
    std::string modelId; // the entry's model id, with its variant suffix
    long baudRate = 0;
    int bitsPerCharacter = 0; // start bit, data bits, parity bit, stop bits

    double wireMicroseconds(std::size_t characters) const {
        return 1e6 * static_cast<double>(characters) * bitsPerCharacter /
               static_cast<double>(baudRate);
    }
};

// The fastest line among the entries of the model (the library's model id,
// matching "NV-810(USB)" and "NV-810(RS232)" alike): the one that leaves the
// parser the least time. nullopt when no entry names the model.
std::optional<SerialLine> fastestLineOf(const std::vector<std::string>& equipmentEntries,
                                        std::string_view model);

} // namespace calvetor::bench
