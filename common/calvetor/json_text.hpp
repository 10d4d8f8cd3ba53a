// Text as a JSON string for files and answers other programs read: quotes
// and backslashes escaped, control characters (DEL too) as \u00XX, so that
// no text from outside can change the structure around it. Other bytes pass
// as they are: the caller gives UTF-8.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace calvetor {

inline std::string jsonQuoted(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || byte == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + "\"";
}

} // namespace calvetor
