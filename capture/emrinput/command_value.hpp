// Numbers in the instruments' command texts: how the values of an input
// document are read and how they are written.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace calvetor::capture {

// The leading number of a text: blanks skipped, an optional sign, then
// digits with at most one "." up to the first character that does not fit;
// 0 when there is none ("+1.25" reads 1.25, "1,5" reads 1, "" reads 0).
// Throws RuntimeError (overflow) for a number beyond the range of double.
double ReadLeadingNumber(std::string_view text);

// The number format of every command text: the sign ("-" below 0, "+" above
// 0 when showPlus), then the absolute value rounded to `decimals` places
// (halves away from zero) right-aligned in the rest of `width`. With no
// decimals a zero is written as an empty text. The decimal separator is
// always a point. (-1.25, 6, 2, true) gives "- 1.25"; (0, 3, 0, false) "".
std::string FormatCommandValue(double value, std::int16_t width, std::int16_t decimals,
                               bool showPlus);

} // namespace calvetor::capture
