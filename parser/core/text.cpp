/*
 * Reads and formats the numbers and positions that every instrument parser relies on. valueOf
 * turns a leading decimal number into a double whatever the locale, IsNumericText judges a token
 * against the environment's decimal separator, and the Format functions normalise refraction
 * fields. Positions follow the 1-based, 0-for-absent convention of findFrom and mid, and a start
 * below 1 raises an invalid-procedure-call error. lastFieldEnd and messageEnd fix where a message
 * stops; isPastMessageEnd, GetTextToDelimiter and PosAfterNthDelimiter use them so that control
 * characters, blanks and the frame's end character after the last field are not read as a line.
 */
#include "text.hpp"

#include "calvetor/runtime_error.hpp"
#include "environment.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace calvetor {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isControlCharacter(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 || code == 0x7F;
}

constexpr char kFrameEnd = '\x03'; // ETX

// 0-based index just past the last character of `text` that is neither a
// control character nor a blank; 0 when there is none.
std::size_t lastFieldEnd(std::string_view text) {
    // For "A 1\r\n\x03" the loop drops the ETX, LF and CR and stops at 3, just past "1"; an empty
    // or all-blank text gives 0.
    std::size_t end = text.size();
    while (end > 0 && (text[end - 1] == ' ' || isControlCharacter(text[end - 1])))
        --end;
    return end;
}

// 0-based index just past the message in `text`, whose last field ends at
// `lastField`: at its frame's end character when only line breaks and blanks
// stand between the two, else right after the last field.
std::size_t messageEnd(std::string_view text, std::size_t lastField) {
    // Continuing that example, the first character from 3 that is not a blank, CR or LF is the ETX
    // at 5, so the message ends at 5 and its line break belongs to it; with a NUL in place of the
    // ETX it ends at 3.
    const std::size_t closing = text.find_first_not_of(" \r\n", lastField);
    return closing != std::string_view::npos && text[closing] == kFrameEnd ? closing : lastField;
}

// valueOf drops these wherever they occur inside a number, so " - 1 2.5" reads as -12.5; a CR is
// not skipped and ends the number.
bool isSkippedInNumber(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

// A plain decimal number ("-1.5e2"), read without regard to the process's
// locale; 0 when it does not fit a double.
double decimalValue(std::string_view number) {
    // from_chars rejects a leading plus sign, so it is removed first; an out-of-range or
    // non-finite result falls back to 0.
    if (!number.empty() && number.front() == '+') number.remove_prefix(1);
    double value = 0.0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    return error == std::errc() && std::isfinite(value) ? value : 0.0;
}

// Trims the value, then writes one reading as zero as zeroWord and gives a positive one an
// explicit plus: "1.25" becomes "+1.25", "-0.50" stays, and "0.00" becomes the word. A text with
// no leading number also reads as 0 and becomes the word; a blank one ends up empty.
void formatSignedValue(std::string& value, const char* zeroWord) {
    value = trim(value);
    if (value.empty()) return;
    const double number = valueOf(value);
    if (number == 0.0)
        value = zeroWord;
    else if (number > 0.0 && value.front() != '+')
        value.insert(0, "+");
}

} // namespace

// Copies the sign, digits, point and exponent into `number` while skipping blanks, then converts
// that text with decimalValue. The exponent may be written with e, E, d or D and is rewritten as
// 'e'. When it has no digits it is dropped, so "1.5D2" gives 150 and "1.5e+" gives 1.5. Without
// any mantissa digit, as in "-." or "abc", the result is 0.
double valueOf(std::string_view text) {
    std::string number;
    std::size_t i = 0;
    auto skip = [&] {
        while (i < text.size() && isSkippedInNumber(text[i]))
            ++i;
    };
    auto digits = [&] {
        bool any = false;
        for (skip(); i < text.size() && isDigit(text[i]); skip()) {
            number += text[i++];
            any = true;
        }
        return any;
    };
    skip();
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
    bool any = digits();
    skip();
    if (i < text.size() && text[i] == '.') {
        number += text[i++];
        any = digits() || any;
    }
    if (!any) return 0.0;
    skip();
    if (i < text.size() && std::string_view("eEdD").find(text[i]) != std::string_view::npos) {
        const std::size_t mantissaEnd = number.size();
        number += 'e';
        ++i;
        skip();
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) number += text[i++];
        // Cutting back to mantissaEnd removes the 'e' and any sign just appended, leaving only the
        // mantissa for decimalValue.
        if (!digits()) number.resize(mantissaEnd);
    }
    return decimalValue(number);
}

// The start may be one past the end, where only an empty part is found (at size+1); any later
// start gives 0 rather than an error.
long findFrom(long start, std::string_view text, std::string_view part) {
    if (start < 1) raiseInvalidProcedureCall();
    if (static_cast<std::size_t>(start) > text.size() + 1) return 0;
    const auto found = text.find(part, static_cast<std::size_t>(start - 1));
    return found == std::string_view::npos ? 0 : static_cast<long>(found) + 1;
}

long findFromNoCase(long start, std::string_view text, std::string_view part) {
    if (start < 1) raiseInvalidProcedureCall();
    if (static_cast<std::size_t>(start) > text.size() + 1) return 0;
    const auto found = findNoCase(text, part, static_cast<std::size_t>(start - 1));
    return found == std::string_view::npos ? 0 : static_cast<long>(found) + 1;
}

// A start past the last character gives an empty text, and a negative length takes the rest:
// mid("ABCDE", 2, 2) is "BC" and mid("ABCDE", 4) is "DE".
std::string mid(std::string_view text, long start, long length) {
    if (start < 1) raiseInvalidProcedureCall();
    if (static_cast<std::size_t>(start) > text.size()) return {};
    const auto from = static_cast<std::size_t>(start - 1);
    return std::string(
        text.substr(from, length < 0 ? std::string_view::npos : static_cast<std::size_t>(length)));
}

std::string formatTwoDecimals(double value) {
    char text[512]; // room for the largest double written out in full
    double hundredths = value * 100.0;
    // When value*100 overflows to infinity, or the value itself is infinite or NaN, the rounding
    // is skipped and the value is written as it is.
    if (std::isfinite(hundredths)) {
        // Rounded from the value's 15-digit decimal text, so that a value
        // such as 1.005, stored a hair below its decimal, still counts as a half.
        const auto digits =
            std::to_chars(text, text + sizeof text, hundredths, std::chars_format::general, 15);
        // 1.005 gives hundredths 100.49999999999999, written with 15 digits as "100.5"; std::round
        // takes that half away from zero to 101, so the text is "1.01".
        hundredths = std::round(decimalValue(std::string_view(text, digits.ptr)));
        value = hundredths / 100.0;
    }
    // As "%.2f" writes it, whatever the process locale; + 0.0: no "-0.00".
    const auto digits =
        std::to_chars(text, text + sizeof text, value + 0.0, std::chars_format::fixed, 2);
    return std::string(text, digits.ptr);
}

std::string plainNumberText(double value) {
    char text[32];
    // -0.0 compares equal to 0.0, so the ternary writes it as "0" instead of "-0"; %G drops
    // trailing zeros and switches to an exponent for very large or very small magnitudes.
    std::snprintf(text, sizeof text, "%.15G", value == 0.0 ? 0.0 : value);
    // snprintf follows the C locale's decimal point, which may be a comma, so it is turned back
    // into a point before the leading zero is dropped.
    std::string plain = CommaToPoint(text);
    if (plain.starts_with("0.")) plain.erase(0, 1);
    if (plain.starts_with("-0.")) plain.erase(1, 1);
    return plain;
}

void FormatSphere(std::string& value) {
    formatSignedValue(value, "Plano");
}
void FormatCylinder(std::string& value) {
    formatSignedValue(value, "Sphere");
}

// A value reading as zero, including "0", "000" or a text with no leading number, becomes "180".
// Shorter texts are padded by character count: "5" gives "005", "45" gives "045", and three or
// more characters stay as they are.
void FormatAxis(std::string& value) {
    if (value.empty()) return;
    if (isZeroValue(value))
        value = "180";
    else if (value.size() == 1)
        value.insert(0, "00");
    else if (value.size() == 2)
        value.insert(0, "0");
}

void BlankZeroValue(std::string& value) {
    if (!value.empty() && isZeroValue(value)) value.clear();
}

// Splits at every case-insensitive occurrence of the delimiter and drops empty pieces, so a run of
// blanks acts as one; an empty delimiter keeps a non-empty text whole. The previous tokens are
// replaced, and the answer tells whether at least one token was found.
bool SplitTokens(std::string_view text, std::string_view delimiter, bool joinSigns,
                 Tokens& tokens) {
    Tokens kept;
    if (delimiter.empty()) {
        if (!text.empty()) kept.emplace_back(text);
    } else {
        std::size_t from = 0;
        for (;;) {
            const auto found = findNoCase(text, delimiter, from);
            const auto piece = text.substr(from, found == std::string::npos ? std::string_view::npos
                                                                            : found - from);
            if (!piece.empty()) kept.emplace_back(piece);
            if (found == std::string::npos) break;
            from = found + delimiter.size();
        }
    }
    const auto isSign = [](const std::string& token) { return token == "+" || token == "-"; };
    // With joinSigns, a lone "+" or "-" is joined to a numeric token after it, so "S - 1.25" split
    // at blanks gives "S" and "-1.25"; a sign not followed by a number stays a token of its own.
    if (joinSigns && kept.size() >= 2 && std::any_of(kept.begin(), kept.end(), isSign)) {
        Tokens joined;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            if (isSign(kept[i]) && i + 1 < kept.size() && IsNumericText(kept[i + 1])) {
                joined.push_back(kept[i] + kept[i + 1]);
                ++i;
            } else {
                joined.push_back(std::move(kept[i]));
            }
        }
        kept = std::move(joined);
    }
    tokens = std::move(kept);
    return !tokens.empty();
}

std::string CommaToPoint(std::string text) {
    const auto comma = text.find(',');
    if (comma != std::string::npos) text[comma] = '.';
    return text;
}

std::string GetLocaleDecimalSeparator() {
    return Environment::instance().decimalSeparator();
}

std::string PointToLocaleSeparator(std::string_view separator, std::string text) {
    const auto point = text.find('.');
    if (point != std::string::npos) text.replace(point, 1, separator);
    return text;
}

bool IsNumericText(std::string_view text) {
    const std::string separator = GetLocaleDecimalSeparator();
    // The point in the text is first turned into the environment's separator. With a comma
    // separator both "1.25" and "1,25" pass, while with a point separator "1,25" fails.
    const std::string localised = PointToLocaleSeparator(separator, std::string(text));
    // White space may stand around the number and after its sign, as the
    // platform's number test allows: fixed-width fields put the sign before
    // the padded number ("- 1.25"), and the last token of a line split at
    // blanks keeps the CR of its line break.
    const auto isWhite = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    std::string_view rest = localised;
    while (!rest.empty() && isWhite(rest.front()))
        rest.remove_prefix(1);
    while (!rest.empty() && isWhite(rest.back()))
        rest.remove_suffix(1);
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        rest.remove_prefix(1);
        while (!rest.empty() && isWhite(rest.front()))
            rest.remove_prefix(1);
    }
    bool digits = false;
    while (!rest.empty() && isDigit(rest.front())) {
        rest.remove_prefix(1);
        digits = true;
    }
    // At least one digit must stand before or after the separator: "." and "-" fail, while ".5"
    // and "5." pass.
    if (!separator.empty() && rest.substr(0, separator.size()) == separator) {
        rest.remove_prefix(separator.size());
        while (!rest.empty() && isDigit(rest.front())) {
            rest.remove_prefix(1);
            digits = true;
        }
    }
    if (!digits) return false;
    // Only e or E opens an exponent here, unlike valueOf. Something must follow it and its sign,
    // and anything but digits there fails: "1e5" and "1e+5" pass, while "1e", "1e-" and "1D2"
    // fail.
    if (!rest.empty() && (rest.front() == 'e' || rest.front() == 'E')) {
        rest.remove_prefix(1);
        if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) rest.remove_prefix(1);
        if (rest.empty()) return false;
        while (!rest.empty() && isDigit(rest.front()))
            rest.remove_prefix(1);
    }
    return rest.empty();
}

bool isControlOnly(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), isControlCharacter);
}

// The position is 1-based and messageEnd is 0-based, so position > end means its character lies at
// or past the end. For "A 1\r\n\x03" the end is 5: position 5, the LF, is inside, and position 6,
// the ETX, is past.
bool isPastMessageEnd(long position, std::string_view text) {
    return position <= 0 ||
           static_cast<std::size_t>(position) > messageEnd(text, lastFieldEnd(text));
}

std::string GetTextToDelimiter(long start, std::string_view text, std::string_view delimiter) {
    long end = findFrom(start, text, delimiter);
    if (end == 0) end = static_cast<long>(text.size()) + 1;
    // 0-based: where what trails the message starts (see the declaration).
    const std::size_t lastField = lastFieldEnd(text);
    std::size_t stop = messageEnd(text, lastField);
    // A start at or before the last field ends at the first control character after that field. A
    // later start can meet only blanks and line breaks and ends at messageEnd. Either way the
    // frame's end character and anything after it are never returned.
    if (static_cast<std::size_t>(start) <= lastField) {
        stop = lastField;
        while (stop < text.size() && !isControlCharacter(text[stop]))
            ++stop;
    }
    // For "A 1  \r\n" from 1, the control stop is the CR at index 5 and the delimiter sits at
    // 1-based 6, giving "A 1  " with its blanks; with NULs in place of the line break, the control
    // stop alone gives the same text.
    end = std::min(end, static_cast<long>(stop) + 1);
    return end > start ? mid(text, start, end - start) : std::string();
}

// A delimiter that ends the text leaves no following line. In "a\r\n" from 1, the CRLF at 2 would
// put the position at 4, past length 3, so the answer is 0 rather than the start of an empty line.
// A start at or past the last character also gives 0.
long PosAfterNthDelimiter(long start, std::string_view text, std::string_view delimiter,
                          long count) {
    const auto length = static_cast<long>(text.size());
    if (count < 1 || start >= length) return 0;
    long position = start;
    for (long i = 0; i < count; ++i) {
        const long found = findFrom(position, text, delimiter);
        if (found == 0) return 0;
        position = found + static_cast<long>(delimiter.size());
        if (position > length) return 0;
    }
    return position;
}

// Drops everything before the first sign or digit and everything after the last point or digit,
// leaving the middle untouched. "AX=+12.5mm" gives "+12.5", "1a2" stays, and a text with neither
// gives an empty one.
std::string StripNonNumeric(std::string text) {
    const auto keepsFront = [](char c) { return c == '-' || c == '+' || isDigit(c); };
    const auto keepsBack = [](char c) { return c == '.' || isDigit(c); };
    const auto first = std::find_if(text.begin(), text.end(), keepsFront);
    text.erase(text.begin(), first);
    while (!text.empty() && !keepsBack(text.back()))
        text.pop_back();
    return text;
}

void checkMessageLength(std::string_view message) {
    if (message.size() > kMaxMessageLength) raiseOverflow();
}

} // namespace calvetor
