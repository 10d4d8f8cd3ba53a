// Letter case and blanks of the single-byte text both deliverables handle
// (instrument messages, INI values, templates): one byte per character,
// letters as in Latin-1, whatever the process locale says.
#pragma once

#include <algorithm>
#include <array>
#include <cstring>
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
// The candidates are the places of the first character in either case,
// found with memchr (fast on long texts); the lower case is only looked for
// up to the next upper case, so that no stretch of text is scanned twice.
inline std::size_t findNoCase(std::string_view text, std::string_view part, std::size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    if (part.empty()) return from;
    if (part.size() > text.size()) return std::string_view::npos;
    const char upper = kUpperCaseOf[static_cast<unsigned char>(part.front())];
    const char lower = static_cast<char>(static_cast<unsigned char>(upper) + 32);
    const bool hasLower = kUpperCaseOf[static_cast<unsigned char>(lower)] == upper;
    const std::string_view rest = part.substr(1);
    const char* const begin = text.data();
    const char* const end = begin + (text.size() - rest.size()); // past the last candidate
    const char* at = begin + from;
    if (at >= end) return std::string_view::npos;
    // The first `c` in [first, until), else until.
    const auto next = [](const char* first, const char* until, char c) {
        const void* found = std::memchr(first, c, static_cast<std::size_t>(until - first));
        return found == nullptr ? until : static_cast<const char*>(found);
    };
    for (const char* nextUpper = next(at, end, upper); at < end; ++at) {
        if (nextUpper < at) nextUpper = next(at, end, upper);
        const char* candidate = hasLower ? next(at, nextUpper, lower) : nextUpper;
        if (candidate == end) break;
        if (equalsNoCase(std::string_view(candidate + 1, rest.size()), rest))
            return static_cast<std::size_t>(candidate - begin);
        at = candidate;
    }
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
