// Visiquant acuity and refraction system. One message carries up to four
// blocks, each opened by a line ending in its id and closed by "$"; the
// checksum after "@" covers everything from "*" through the "@":
//
//   * Calvetor Visiquant   00000 2026/07/04
//   #RT                             <- refraction block
//   # R - 1.25 - 0.50  90           <- fixed-column sphere, cylinder, axis
//   #AR + 2.00                      <- addition
//   #PR I 1.00 U 0.50               <- prism
//   #pB 64.0                        <- pupil distance, both eyes
//   $                               <- end of block
//   #LM                             <- lensmeter block, then "RM", "KM"
//   ...
//   $
//   @6F3A                           <- checksum, hexadecimal
#include "visiquant.hpp"

#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "parsers.hpp"

#include <array>
#include <cctype>

namespace calvetor {
namespace {

constexpr std::array<std::string_view, 4> kBlockIds{"RT", "LM", "RM", "KM"};

[[noreturn]] void raiseTypeMismatch() {
    throw RuntimeError(errors::kTypeMismatch, "Type mismatch");
}

int hexadecimalDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const int lower = std::tolower(static_cast<unsigned char>(c));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    raiseTypeMismatch();
}

// The checksum digits as the platform reads an "&H" text: one to four
// hexadecimal digits, trailing white space allowed, read unsigned so that
// sums above 32767 compare as they are.
long hexadecimalValue(std::string_view digits) {
    while (!digits.empty() && std::isspace(static_cast<unsigned char>(digits.back())))
        digits.remove_suffix(1);
    if (digits.empty()) raiseTypeMismatch();
    long value = 0;
    for (const char c : digits)
        value = value * 16 + hexadecimalDigit(c);
    return value;
}

} // namespace

bool VerifyVisiquantChecksum(std::string_view message) {
    if (message.empty() || message.front() != '*') return false;
    const long at = findFrom(1, message, "@");
    if (at == 0) return false;
    // Up to four digits, without what trails the message after them.
    const long expected = hexadecimalValue(mid(GetTextToDelimiter(at + 1, message, kCrLf), 1, 4));
    long sum = 0;
    for (const char c : message.substr(0, static_cast<std::size_t>(at)))
        sum += static_cast<unsigned char>(c);
    return sum == expected;
}

std::string ParseVisiquantData(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseVisiquantData", "ParseVisiquantData", step, [&] {
        step = 1;
        checkMessageLength(message);
        std::string result(kOk);
        step = 3;
        if (!containsNoCase(message, "Visiquant"))
            result = "Valid instrument type tag was not found";
        if (!VerifyVisiquantChecksum(message)) result = "Visiquant Checksum Error";

        step = 4;
        for (int device = kRefraction; device <= kKeratometer && result == kOk; ++device) {
            step = 5 + device;
            const std::string header = std::string(kBlockIds[device - 1]) + std::string(kCrLf);
            const long headerPos = findFromNoCase(1, message, header);
            step = 10 + device;
            if (headerPos > 0) {
                const long start = PosAfterNthDelimiter(headerPos, message, kCrLf, 1);
                step = 15 + device;
                result = ParseVisiquantDeviceData(parser, device, message, start);
            }
        }
        return result;
    });
}

} // namespace calvetor
