/*
 * Computes the Visiquant checksum by adding each byte's unsigned value and raising an overflow
 * once the running sum passes 32767.
 */
#include "visiquant_checksum.hpp"

#include "calvetor/runtime_error.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>

namespace calvetor::capture {

std::string VisiquantChecksum(std::string_view text) {
    long sum = 0;
    for (const char c : text) {
        sum += static_cast<unsigned char>(c);
        if (sum > std::numeric_limits<std::int16_t>::max()) raiseOverflow();
    }
    char hexadecimal[8];
    // The sum never exceeds 7FFF, four digits, so eight chars hold it.
    std::snprintf(hexadecimal, sizeof hexadecimal, "%lX", sum);
    return hexadecimal;
}

} // namespace calvetor::capture
