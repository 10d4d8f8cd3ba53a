// Text and number helpers shared by every parser and record class. Texts are
// single-byte strings; positions are 1-based, 0 meaning "not found".
#pragma once

#include "calvetor/single_byte_text.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace calvetor {

using Tokens = std::vector<std::string>;

inline constexpr std::string_view kCrLf = "\r\n";

// Longest message whose positions still fit the parsers' 16-bit position
// arithmetic.
inline constexpr std::size_t kMaxMessageLength = 32767;

// Leading decimal number of a text, "." as the decimal point; 0 when none.
double valueOf(std::string_view text);
inline bool isZeroValue(std::string_view text) {
    return valueOf(text) == 0.0;
}

// 1-based position of `part` in `text` from `start`, 0 when absent.
long findFrom(long start, std::string_view text, std::string_view part);
long findFromNoCase(long start, std::string_view text, std::string_view part);
// Characters from 1-based position `start`, at most `length` of them.
std::string mid(std::string_view text, long start, long length = -1);

// A number in the "#0.00" pattern: at least one integer digit, two decimals,
// halves rounded away from zero on the decimal digits (-1.125 gives -1.13),
// always with a point and never "-0.00".
std::string formatTwoDecimals(double value);
// A number as the instruments' firmware writes it plainly: up to 15
// significant digits, no trailing zeros, no zero before the point (-0.50
// gives -.5, 545.0 gives 545).
std::string plainNumberText(double value);

void FormatSphere(std::string& value);
void FormatCylinder(std::string& value);
void FormatAxis(std::string& value);
void BlankZeroValue(std::string& value);

// True for a text of one or more control characters and nothing else, such
// as the frame's end character left where a report's next line would be.
bool isControlOnly(std::string_view text);

// Instruments may send control characters (line breaks, NULs, the frame's end
// character, ...) and blanks after a message; they never reach a value. A
// message ends with its last field, or with the frame's end character (ETX)
// when only line breaks and blanks stand between the two: those still belong
// to its layout (an empty last line). True when 1-based `position` lies past
// the end of the message in `text`, or is 0 (no such line).
bool isPastMessageEnd(long position, std::string_view text);

bool SplitTokens(std::string_view text, std::string_view delimiter, bool joinSigns, Tokens& tokens);
std::string CommaToPoint(std::string text);
std::string GetLocaleDecimalSeparator();
std::string PointToLocaleSeparator(std::string_view separator, std::string text);
bool IsNumericText(std::string_view text);
// The text from 1-based `start` up to `delimiter` or the end of `text`. The
// one holding the last field of `text` also ends at the first control
// character after that field (blanks there may be a blank last column); one
// that starts after that field ends with the message (see isPastMessageEnd).
std::string GetTextToDelimiter(long start, std::string_view text, std::string_view delimiter);
long PosAfterNthDelimiter(long start, std::string_view text, std::string_view delimiter,
                          long count);
std::string StripNonNumeric(std::string text);

// Fails with an overflow error when the message is too long for the parsers'
// position arithmetic; called first inside every parser's trap.
void checkMessageLength(std::string_view message);

} // namespace calvetor
