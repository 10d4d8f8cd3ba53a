// Letter case and blanks of the single-byte text both deliverables handle
// (instrument messages, INI values, templates): one byte per character,
// letters as in Latin-1, whatever the process locale says.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace calvetor {

// ASCII letters and the accented letters 0xC0 to 0xDE and 0xE0 to 0xFE (the
// signs 0xD7 and 0xF7 are no letters).
inline char upperCaseOf(char c) {
    const auto code = static_cast<unsigned char>(c);
    if ((code >= 'a' && code <= 'z') || (code >= 0xE0 && code <= 0xFE && code != 0xF7))
        return static_cast<char>(code - 32);
    return c;
}

inline std::string upperCase(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(), upperCaseOf);
    return upper;
}

inline bool sameLetterNoCase(char a, char b) {
    return upperCaseOf(a) == upperCaseOf(b);
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameLetterNoCase);
}

// Position of the first `part` in `text` at or after `from`, regardless of
// letter case; npos when there is none.
inline std::size_t findNoCase(std::string_view text, std::string_view part, std::size_t from = 0) {
    if (from > text.size()) return std::string_view::npos;
    const auto found = std::search(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                                   part.begin(), part.end(), sameLetterNoCase);
    return found == text.end() && !part.empty() ? std::string_view::npos
                                                : static_cast<std::size_t>(found - text.begin());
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
