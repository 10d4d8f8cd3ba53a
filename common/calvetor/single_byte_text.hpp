// Letter case and blanks of the single-byte text both deliverables handle
// (instrument messages, INI values, templates): one byte per character,
// letters as in Latin-1, whatever the process locale says.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace calvetor {

// ASCII letters and the accented letters 0xC0 to 0xDE and 0xE0 to 0xFE (the
// signs 0xD7 and 0xF7 are no letters).
constexpr char upperCaseOf(char c) {
    const auto code = static_cast<unsigned char>(c);
    if ((code >= 'a' && code <= 'z') || (code >= 0xE0 && code <= 0xFE && code != 0xF7))
        return static_cast<char>(code - 32);
    return c;
}

// upperCaseOf of every byte: the searches below compare through it, which is
// several times faster than deciding letter by letter.
inline constexpr auto kUpperCaseOf = [] {
    std::array<char, 256> table{};
    for (std::size_t code = 0; code < table.size(); ++code)
        table[code] = upperCaseOf(static_cast<char>(code));
    return table;
}();

inline bool sameLetterNoCase(char a, char b) {
    return kUpperCaseOf[static_cast<unsigned char>(a)] ==
           kUpperCaseOf[static_cast<unsigned char>(b)];
}

inline std::string upperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper)
        c = kUpperCaseOf[static_cast<unsigned char>(c)];
    return upper;
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return sameLetterNoCase(x, y);
           });
}

// Position of the first `part` in `text` at or after `from`, regardless of
// letter case; npos when there is none. Compares in place, copying nothing.
inline std::size_t findNoCase(std::string_view text, std::string_view part, std::size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    if (part.empty()) return from;
    if (part.size() > text.size()) return std::string_view::npos;
    const char first = upperCaseOf(part.front());
    const std::string_view rest = part.substr(1);
    for (std::size_t at = from, last = text.size() - part.size(); at <= last; ++at)
        if (kUpperCaseOf[static_cast<unsigned char>(text[at])] == first &&
            equalsNoCase(text.substr(at + 1, rest.size()), rest))
            return at;
    return std::string_view::npos;
}

inline bool containsNoCase(std::string_view text, std::string_view part) {
    return findNoCase(text, part) != std::string_view::npos;
}

// `text` without the leading and trailing characters found in `blanks`.
inline std::string trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(blanks) - first + 1));
}

// Without leading and trailing spaces (tabs stay).
inline std::string trim(std::string_view text) {
    return trimmed(text, " ");
}

// Without leading and trailing spaces and tabs.
inline std::string trimBlanks(std::string_view text) {
    return trimmed(text, " \t");
}

} // namespace calvetor
