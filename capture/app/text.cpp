/*
 * Helpers for splitting text, reading integers, converting between UTF-8 and single-byte
 * Windows-1252 text, and showing control bytes in logs. Both conversions go through the table for
 * codes 0x80 to 0x9F. Bytes 0xA0 to 0xFF equal their code points, and codes the page leaves
 * undefined round-trip unchanged.
 */
#include "text.hpp"

#include <cctype>
#include <climits>
#include <cstdio>

namespace calvetor::capture {
namespace {

// The characters of Windows-1252 codes 0x80 to 0x9F; 0 where the code page
// has none.
constexpr char32_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char singleByteOf(char32_t character) {
    if (character < 0x80 || (character >= 0xA0 && character <= 0xFF))
        return static_cast<char>(character);
    // The codes the code page leaves undefined stand for themselves.
    if (character < 0xA0 && kWindows1252High[character - 0x80] == 0)
        return static_cast<char>(character);
    for (unsigned code = 0; code < 32; ++code)
        if (kWindows1252High[code] == character) return static_cast<char>(0x80 + code);
    // Anything not representable, such as a character above 0xFFFF, becomes '?'.
    return '?';
}

// Writes at most three bytes; the callers pass only table entries or codes up to 0xFF.
void appendUtf8(std::string& text, char32_t character) {
    if (character < 0x80) {
        text += static_cast<char>(character);
    } else if (character < 0x800) {
        text += static_cast<char>(0xC0 | (character >> 6));
        text += static_cast<char>(0x80 | (character & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (character >> 12));
        text += static_cast<char>(0x80 | ((character >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (character & 0x3F));
    }
}

} // namespace

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    // Each separator ends a piece, so "a,,b" gives "a", "", "b"; a trailing separator gives a
    // final empty piece, and empty text gives one empty piece.
    for (;;) {
        const std::size_t at = text.find(separator);
        pieces.emplace_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + 1);
    }
}

// Skips blanks and tabs, then reads an optional sign and the digits up to the first other
// character: "  -12abc" gives -12, and text with no digits gives 0.
long leadingInteger(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t");
    if (i == std::string_view::npos) return 0;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        const int digit = text[i] - '0';
        // Stops before value * 10 + digit would pass LONG_MAX and returns the limit for the sign.
        if (value > (LONG_MAX - digit) / 10) return negative ? LONG_MIN : LONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

std::string singleByteFromUtf8(std::string_view utf8) {
    std::string text;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        const int length = lead < 0x80         ? 1
                           : lead >> 5 == 0x6  ? 2
                           : lead >> 4 == 0xE  ? 3
                           : lead >> 3 == 0x1E ? 4
                                               : 0;
        // Keeps the lead byte's payload bits: for "é", C3 A9, the length is 2, 0xC3 & 0x1F is 3,
        // and adding the continuation's low six bits gives 3 << 6 | 0x29 = 0xE9.
        char32_t character = length == 1 ? lead : lead & (0x7F >> length);
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= utf8.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]);
            valid = next >> 6 == 0x2;
            character = character << 6 | (next & 0x3F);
        }
        text += valid ? singleByteOf(character) : '?';
        // An invalid or truncated sequence costs one '?' and one byte, so each of its stray
        // continuation bytes then yields its own '?'.
        i += valid ? static_cast<std::size_t>(length) : 1;
    }
    return text;
}

std::string utf8FromSingleByte(std::string_view text) {
    std::string utf8;
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        const char32_t character =
            code >= 0x80 && code < 0xA0 ? kWindows1252High[code - 0x80] : code;
        // Byte 0xE9 becomes C3 A9; a zero table entry falls back to the byte itself.
        appendUtf8(utf8, character == 0 ? code : character);
    }
    return utf8;
}

std::string logSafe(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (const char c : text) {
        const auto code = static_cast<unsigned char>(c);
        // Bytes under 0x20 and DEL become text like "<0x0A>", six characters that fit the 8-byte
        // buffer; bytes from 0x80 up pass unchanged.
        if (code >= 0x20 && code != 0x7F) {
            shown += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "<0x%02X>", code);
        shown += escaped;
    }
    return shown;
}

} // namespace calvetor::capture
