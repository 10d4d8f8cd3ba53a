// MX300 tonometer report, lines end in CR alone (a report with CR LF puts
// the LF where the eye letter belongs and is refused):
//
//   MX300  No.0012<CR>        <- ignored
//   R<CR>                     <- eye letter of the first entry
//    14 16 15  AV 15<CR>      <- the last token is the reading
//   L<CR>                     <- absent for one eye: the report ends, or
//                                holds only control characters (ETX) here
//    17 18 17  AV 17<CR>      <- an empty line: the eye was not measured
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"
#include "parsers.hpp"

namespace calvetor {

std::string ParseMX300Data(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseMX300Data", "ParseMX300Data", step, [&] {
        constexpr std::string_view kCr = "\r";
        const auto invalid = [](int marker) { return invalidMessage("ParseMX300Data", marker); };
        step = 1;
        checkMessageLength(message);
        clsIOPData& iop = required(parser.mobjIOPDataObject);
        long position = 1;

        for (int pass = 0; pass < 2; ++pass) {
            step = 3 + pass;
            position = PosAfterNthDelimiter(position, message, kCr, 1);
            step = 7 + pass;
            // One eye only: the report ends where the second entry would
            // start, or holds only the frame's end character there.
            if (pass == 1 && (isPastMessageEnd(position, message) ||
                              isControlOnly(GetTextToDelimiter(position, message, kCr))))
                break;
            if (position == 0) return invalid(7 + pass);
            step = 11 + pass;
            const int eye = GetEyeSideFromText(mid(message, position, 1));
            step = 15 + pass;
            if (eye < 0) return invalid(15 + pass);

            step = 19 + pass;
            position = PosAfterNthDelimiter(position, message, kCr, 1);
            // The report ends on the eye letter line: its reading line is missing.
            if (isPastMessageEnd(position, message)) return invalid(19 + pass);
            step = 23 + pass;
            const std::string line = trim(GetTextToDelimiter(position, message, kCr));
            step = 27 + pass;
            Tokens tokens;
            if (!SplitTokens(line, " ", false, tokens)) continue;
            step = 31 + pass;
            if (tokens.size() < 2) return invalid(35 + pass);
            step = 39 + pass;
            iop.set(clsIOPData::IOP, eye, trim(tokens.back()));
        }
        return std::string(kOk);
    });
}

} // namespace calvetor
