// TQ410 and TQ415 tonometer reports: one pressure reading per eye.
//
// TQ410, lines end in CR LF. The first line with a "/" (the date) starts the
// report; each entry is an eye token and the reading, plain
//
//   TQ410   No.0031
//   2026/07/04 14:02          <- first "/"
//   R     15                  <- eye token, reading (also "{15*}")
//         14 15 16            <- skipped
//   L     17                  <- absent for one eye: the message or its
//                                line of control characters (ETX) ends here
//
// or with the reading in brackets on the line after the eye token (chosen
// for the whole report when a "[" follows the date line):
//
//   2026/07/04 14:02
//   R
//      [ 15]
//      14 15 16               <- skipped
//   L
//      [ 17]
//
// TQ415, each entry ends in CR; "(" and the eye letter open it:
//
//   TQ415   No.0031<CR>
//   (R)  15.0<CR>             <- reading (also "{15.0*}"), stored as a number: 15
//   (L) 17.0 16.0 [16.5]<CR>  <- or the reading between brackets, stored as written
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"
#include "parsers.hpp"

#include <cctype>

namespace calvetor {
namespace {

constexpr std::string_view kCr = "\r";

// A reading that does not start with a number is no reading, though its
// value would read as 0.
bool startsWithNumber(std::string_view text) {
    std::size_t i = text.find_first_not_of(" \t\n");
    if (i == std::string_view::npos) return false;
    if (text[i] == '+' || text[i] == '-') ++i;
    if (i < text.size() && text[i] == '.') ++i;
    return i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]));
}

} // namespace

std::string ParseTQ410Data(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseTQ410Data", "ParseTQ410Data", step, [&] {
        const auto invalid = [](int marker) { return invalidMessage("ParseTQ410Data", marker); };
        step = 1;
        checkMessageLength(message);
        clsIOPData& iop = required(parser.mobjIOPDataObject);
        const long slash = findFrom(1, message, "/");
        if (slash == 0) return invalid(1);

        step = 3;
        long line = PosAfterNthDelimiter(slash, message, kCrLf, 1);
        // The date line is the last one: no entry follows.
        if (line == 0) return invalid(3);
        step = 5;
        const bool bracketForm = findFrom(line, message, "[") != 0;

        for (int pass = 0; pass < 2; ++pass) {
            step = 7 + pass;
            const std::string entryLine = GetTextToDelimiter(line, message, kCrLf);
            // A one-eye report ends where the second entry would start, in the
            // frame's end character when the message was cut after it.
            if (pass == 1 && (isPastMessageEnd(line, message) || isControlOnly(entryLine))) break;
            const std::string entry = trim(entryLine);
            step = 11 + pass;
            const int eye = GetEyeSideFromText(entry);
            if (eye < 0) return invalid(15 + pass);

            step = 19 + pass;
            std::string reading;
            if (bracketForm) {
                step = 23 + pass;
                line = PosAfterNthDelimiter(line, message, kCrLf, 1);
                if (line == 0) return invalid(27 + pass);
                const std::string readingLine = trim(GetTextToDelimiter(line, message, kCrLf));
                step = 31 + pass;
                const long open = findFrom(1, readingLine, "[");
                if (open == 0) return invalid(31 + pass);
                step = 35 + pass;
                const long close = findFrom(open, readingLine, "]");
                if (close == 0) return invalid(35 + pass);
                step = 39 + pass;
                reading = mid(readingLine, open + 1, close - open - 1);
            } else {
                step = 43 + pass;
                Tokens tokens;
                SplitTokens(entry, " ", false, tokens);
                step = 51 + pass;
                if (tokens.size() == 2) {
                    reading = tokens[1];
                    step = 55 + pass;
                    StripBraces(reading);
                    step = 59 + pass;
                    if (reading.empty()) return invalid(59 + pass);
                } else if (tokens.size() != 1) {
                    return invalid(63 + pass);
                }
            }

            step = 67 + pass;
            if (!reading.empty()) iop.set(clsIOPData::IOP, eye, trim(reading));
            line = PosAfterNthDelimiter(line, message, kCrLf, 2);
            if (line == 0) break;
        }
        return std::string(kOk);
    });
}

std::string ParseTQ415Data(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseTQ415Data", "ParseTQ415Data", step, [&] {
        const auto invalid = [](int marker) { return invalidMessage("ParseTQ415Data", marker); };
        step = 1;
        checkMessageLength(message);
        clsIOPData& iop = required(parser.mobjIOPDataObject);
        long search = 1;

        for (int pass = 0; pass < 2; ++pass) {
            step = 3 + pass;
            const long open = findFrom(search, message, "(");
            if (open == 0) {
                if (pass == 0) return invalid(59);
                break;
            }
            step = 7 + pass;
            const std::string entry = trim(GetTextToDelimiter(open, message, kCr));
            step = 11 + pass;
            const int eye = GetEyeSideFromText(mid(entry, 2, 1));
            if (eye < 0) return invalid(11 + pass);

            std::string reading;
            step = 15 + pass;
            if (const long openBracket = findFrom(1, entry, "["); openBracket != 0) {
                step = 19 + pass;
                const long close = findFrom(openBracket, entry, "]");
                if (close == 0) return invalid(27 + pass);
                step = 23 + pass;
                reading = mid(entry, openBracket + 1, close - openBracket - 1);
            } else {
                step = 31 + pass;
                Tokens tokens;
                SplitTokens(entry, " ", false, tokens);
                step = 39 + pass;
                if (tokens.size() == 2) reading = tokens[1];
                step = 43 + pass;
                StripBraces(reading);
                step = 47 + pass;
                if (!startsWithNumber(reading)) return invalid(47 + pass);
                reading = plainNumberText(valueOf(reading));
            }

            step = 55 + pass;
            iop.set(clsIOPData::IOP, eye, trim(reading));
            search = open + 1;
        }
        return std::string(kOk);
    });
}

} // namespace calvetor
