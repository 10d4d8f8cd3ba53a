/*
 * Reads the whole numbers that settings keep as text. Each number is checked for range and raises
 * the runtime errors its callers report.
 */
#include "code_text.hpp"

#include "app/text.hpp"
#include "calvetor/runtime_error.hpp"

#include <charconv>
#include <limits>
#include <string>

namespace calvetor::capture {
namespace {

// Blanks around the number are trimmed. One leading '+' is dropped by hand, as from_chars accepts
// only '-'. Overflow is raised before the format check, so a 25-digit text gives overflow rather
// than type mismatch, while "12a" gives type mismatch.
long long wholeNumber(std::string_view text) {
    const std::string number = trim(text);
    std::string_view digits = number;
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    long long value = 0;
    const auto [end, failure] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (failure == std::errc::result_out_of_range) raiseOverflow();
    if (digits.empty() || failure != std::errc() || end != digits.data() + digits.size())
        throw RuntimeError(errors::kTypeMismatch, "Type mismatch");
    return value;
}

} // namespace

char CharacterOfCode(std::string_view code) {
    const long long value = wholeNumber(code);
    if (value < 0 || value > 255) raiseInvalidProcedureCall();
    // Going through unsigned char turns 200 into the byte 200 even where char is signed.
    return static_cast<char>(static_cast<unsigned char>(value));
}

unsigned CodeOf(char character) {
    return static_cast<unsigned char>(character);
}

std::int16_t Int16OfText(std::string_view text) {
    const long long value = wholeNumber(text);
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        raiseOverflow();
    return static_cast<std::int16_t>(value);
}

} // namespace calvetor::capture
