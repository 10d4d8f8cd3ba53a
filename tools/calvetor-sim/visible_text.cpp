/*
 * Turns arbitrary bytes into a single log-safe line by naming four control bytes and writing every
 * other byte outside printable ASCII, and "<" too, as a hex code.
 */
#include "visible_text.hpp"

#include <cstdio>

namespace calvetor::sim {

std::string visibleText(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto code = static_cast<unsigned char>(c);
        switch (code) {
        case 0x02:
            text += "<STX>";
            break;
        case 0x03:
            text += "<ETX>";
            break;
        case 0x0D:
            text += "<CR>";
            break;
        case 0x0A:
            text += "<LF>";
            break;
        default:
            // Example: the bytes 'A', '<' and 0x01 become "A<0x3C><0x01>".
            if (code >= 0x20 && code < 0x7F && code != '<') {
                text += c;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "<0x%02X>", code);
                text += hex;
            }
        }
    }
    return text;
}

} // namespace calvetor::sim
