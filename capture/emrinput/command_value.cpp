/*
 * Reads numbers out of document texts and writes them in the fixed-width command format. The
 * rounding works on the value's decimal digits, not on the binary double.
 */
#include "command_value.hpp"

#include "calvetor/runtime_error.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace calvetor::capture {
namespace {

bool isDigit(char c) {
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

// The magnitude's digits as 15 significant decimal digits, the precision to
// which a double is taken as a decimal number, and rounded from there, so
// that 1.005 (stored a hair below) still rounds up as written.
std::string roundedMagnitude(double magnitude, int decimals) {
    char scientific[32];
    // The text is one digit, a point, 14 digits, "e" and a signed exponent. Dropping the point
    // leaves the 15 significant digits.
    std::snprintf(scientific, sizeof scientific, "%.14e", magnitude);
    const std::string_view text(scientific);
    const std::size_t exponentAt = text.find('e');
    std::string digits =
        std::string(text.substr(0, 1)) + std::string(text.substr(2, exponentAt - 2));
    int exponent = 0;
    // from_chars accepts "-" but not "+", so a plus sign in the exponent is stepped over.
    std::from_chars(text.data() + exponentAt + 1 + (text[exponentAt + 1] == '+'),
                    text.data() + text.size(), exponent);

    // Digits before the point; at least one.
    long integerDigits = exponent + 1L;
    if (integerDigits < 1) {
        // Values below 1 get leading zeros so that the digit string starts at the units place. For
        // example, 0.046 has exponent -2, becomes "00460...", and with 2 decimals rounds to
        // "0.05".
        digits.insert(0, static_cast<std::size_t>(1 - integerDigits), '0');
        integerDigits = 1;
    }
    const auto kept = static_cast<std::size_t>(integerDigits + decimals);
    // Large values need more digits than the 15 held, and the missing ones are zeros. One digit
    // more than kept is needed for the rounding test.
    if (digits.size() < kept + 1) digits.resize(kept + 1, '0');

    // Example: 1.005 gives digits "100500000000000" with exponent 0. With 2 decimals kept is 3,
    // and digit '5' rounds "100" up to "101", giving "1.01".
    const bool roundUp = digits[kept] >= '5';
    digits.resize(kept);
    if (roundUp) {
        std::size_t at = kept;
        // The carry runs left through nines. If it passes the first digit, a 1 is added in front,
        // so 9.999 with 2 decimals becomes "10.00".
        while (at > 0 && digits[at - 1] == '9')
            digits[--at] = '0';
        if (at == 0) {
            digits.insert(0, 1, '1');
            ++integerDigits;
        } else {
            ++digits[at - 1];
        }
    }

    std::string integerPart = digits.substr(0, static_cast<std::size_t>(integerDigits));
    integerPart.erase(0, std::min(integerPart.find_first_not_of('0'), integerPart.size()));
    // Leading zeros are stripped, so an integer part of 0 becomes empty. With no decimals that
    // empty text is returned, which is why any value that rounds to 0 formats as an empty value.
    if (decimals == 0) return integerPart;
    if (integerPart.empty()) integerPart = "0";
    return integerPart + "." + digits.substr(static_cast<std::size_t>(integerDigits));
}

} // namespace

double ReadLeadingNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n'))
        ++at;
    std::string number;
    // Only "-" is kept, because from_chars rejects a leading "+".
    if (at < text.size() && (text[at] == '-' || text[at] == '+')) {
        if (text[at] == '-') number += '-';
        ++at;
    }
    bool point = false;
    bool digit = false;
    for (; at < text.size(); ++at) {
        // A second point ends the number: "1.2.3" reads 1.2.
        if (text[at] == '.' && !point) {
            point = true;
        } else if (isDigit(text[at])) {
            digit = true;
        } else {
            break;
        }
        number += text[at];
    }
    // A sign or point with no digit, such as "-.", reads 0.
    if (!digit) return 0;

    double value = 0;
    const auto [end, failure] =
        std::from_chars(number.data(), number.data() + number.size(), value);
    if (failure == std::errc::result_out_of_range) {
        // Too small to hold is 0; too large is an overflow.
        const std::string_view whole = std::string_view(number).substr(0, number.find('.'));
        // A nonzero digit before the point means the value was too large. Otherwise only a long
        // fraction of zeros can fall out of range, and that reads 0.
        if (whole.find_first_not_of("-0") != std::string_view::npos) raiseOverflow();
        return 0;
    }
    return value;
}

std::string FormatCommandValue(double value, std::int16_t width, std::int16_t decimals,
                               bool showPlus) {
    // Infinity and NaN raise the overflow error instead of being formatted.
    if (!std::isfinite(value)) raiseOverflow();
    std::string sign;
    if (value < 0) {
        sign = "-";
    } else if (value > 0 && showPlus) {
        sign = "+";
    }
    // Negative decimals count as 0.
    std::string number = roundedMagnitude(std::fabs(value), std::max<int>(decimals, 0));
    const long field = static_cast<long>(width) - static_cast<long>(sign.size());
    // The sign takes one place of the width. A number longer than the rest of the width is not
    // cut, and an empty number is not padded.
    if (!number.empty() && static_cast<long>(number.size()) < field)
        number.insert(0, static_cast<std::size_t>(field) - number.size(), ' ');
    return sign + number;
}

} // namespace calvetor::capture
