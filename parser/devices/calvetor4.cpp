// Calvetor 4 and Calvetor 4HX tonometer reports, lines end in CR.
//
// Calvetor 4: the line after the dashes holds the readings in brackets; the
// column of each "[" in that line (blanks trimmed) tells the eye:
//
//   Calvetor 4<CR>
//   2026/07/04 14:02<CR>
//   --------------------<CR>
//   [15.5]       [17.0]<CR>
//   1234567890123^            <- "[" in columns 1-13: right eye, 14 on: left
//
// Calvetor 4HX, new form: the column heading comes first, then one line per
// eye with IOPcc, IOPg and waveform score:
//
//          IOPcc  IOPg   WS<CR>
//   (R)     16.8  15.5  7.2<CR>
//   (L)     18.2  17.0  6.9<CR>
//
// Calvetor 4HX, old form: the eye word comes first, each value on a line of
// its own:
//
//   (R)<CR>
//   IOPg   15.5<CR>
//   IOPcc  16.8<CR>
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"
#include "parsers.hpp"

namespace calvetor {
namespace {

// Every line split in this file uses CR alone as the line end.
constexpr std::string_view kCr = "\r";

// First column of the reading line that belongs to the left eye.
constexpr long kFirstLeftEyeColumn = 14;

// Each "(" in the message opens one eye line: the word inside the parentheses names the eye. The
// rest of that line must hold exactly three values, stored as IOPcc, IOPg and waveform score in
// heading order. The loop ends when no further "(" is found, and the function then answers kOk.
// The search helpers count positions from 1 and answer 0 for "not found".
std::string ParseCalvetor4HXData_New(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    // The lambda captures step by reference, so runTrapped sees the step value reached when a
    // failure is raised.
    return runTrapped("ParseCalvetor4HXData_New", "ParseCalvetor4HXData_New", step, [&] {
        const auto invalid = [](int marker) {
            return invalidMessage("ParseCalvetor4HXData_New", marker);
        };
        step = 3;
        clsIOPData& iop = required(parser.mobjIOPDataObject);
        long position = 1;
        for (;;) {
            step = 5;
            const long open = findFrom(position, message, "(");
            if (open == 0) break;
            step = 7;
            // A "(" with no ")" after it leaves eye at -1, so the report is refused with marker 33
            // instead of reading from a bad offset.
            const long close = findFrom(open, message, ")");
            int eye = -1;
            if (close != 0) {
                step = 9;
                // For example, "(R)" with open = 10 and close = 12 gives mid(message, 11, 1),
                // which is "R".
                const std::string word = upperCase(mid(message, open + 1, close - open - 1));
                step = 11;
                eye = GetEyeSideFromText(word);
            }
            step = 13;
            if (eye < 0) return invalid(33);

            // The next "(" search starts just past this ")"; the value line holds no "(", so the
            // next search lands on the following eye line.
            position = close + 1;
            const std::string values = trim(GetTextToDelimiter(position, message, kCr));
            step = 15;
            Tokens tokens;
            if (!SplitTokens(values, " ", false, tokens)) return invalid(31);
            step = 17;
            // A line with a missing or extra value is refused with marker 17, so no value is
            // stored under the wrong heading.
            if (tokens.size() != 3) return invalid(17);
            step = 21;
            iop.set(clsIOPData::IOPcc, eye, StripNonNumeric(tokens[0]));
            step = 22;
            iop.set(clsIOPData::IOPg, eye, StripNonNumeric(tokens[1]));
            step = 23;
            iop.set(clsIOPData::WfScore, eye, StripNonNumeric(tokens[2]));
        }
        return std::string(kOk);
    });
}

// Markers carry the block: 100 is added for every eye block before this one.
std::string ParseCalvetor4HXData_Old(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseCalvetor4HXData_Old", "ParseCalvetor4HXData_Old", step, [&] {
        const auto invalid = [](int marker) {
            return invalidMessage("ParseCalvetor4HXData_Old", marker);
        };
        step = 3;
        clsIOPData& iop = required(parser.mobjIOPDataObject);
        long position = 1;
        // base grows by 100 for each eye block, so steps and markers show which block failed. For
        // example, an unknown eye word in the second block gives marker 111.
        for (int base = 0;; base += 100) {
            step = base + 5;
            const long open = findFrom(position, message, "(");
            if (open == 0) break;
            step = base + 7;
            const long close = findFrom(open, message, ")");
            step = base + 9;
            if (close == 0) return invalid(base + 9);
            const std::string word = upperCase(mid(message, open + 1, close - open - 1));
            step = base + 11;
            const int eye = GetEyeSideFromText(word);
            if (eye < 0) return invalid(base + 11);

            // Starting from ")", the first PosAfterNthDelimiter call lands on the line after the
            // eye word.
            position = close;
            // Exactly two lines are read after each eye word, and the labels may come in either
            // order, e.g. "IOPg 15.5" then "IOPcc 16.8".
            for (int j = 0; j < 2; ++j) {
                step = base + 13 + j;
                position = PosAfterNthDelimiter(position, message, kCr, 1);
                // Position 0 means no further CR was found, so the block is cut short and the
                // report is refused.
                if (position == 0) return invalid(base + 13 + j);
                step = base + 17 + j;
                const std::string line = trim(GetTextToDelimiter(position, message, kCr));
                step = base + 21 + j;
                Tokens tokens;
                const bool hasTokens = SplitTokens(line, " ", false, tokens);
                step = base + 25 + j;
                // A blank or single-token line is skipped but still uses up one of the two lines,
                // so that eye then gets at most one value.
                if (!hasTokens || tokens.size() < 2) continue;
                // Labels are compared exactly, case included. The value is the last token, and any
                // other label refuses the report with marker base + 39 + j.
                if (tokens[0] == "IOPg") {
                    step = base + 31 + j;
                    iop.set(clsIOPData::IOPg, eye, StripNonNumeric(tokens.back()));
                } else if (tokens[0] == "IOPcc") {
                    step = base + 35 + j;
                    iop.set(clsIOPData::IOPcc, eye, StripNonNumeric(tokens.back()));
                } else {
                    return invalid(base + 39 + j);
                }
            }
        }
        return std::string(kOk);
    });
}

} // namespace

// The reading line is the first line after the "----" line, trimmed. It holds one or two bracketed
// readings, and the column of each "[" picks the eye. For example, in "[15.5]       [17.0]" the
// first "[" is at column 1 (right eye) and the second at column 14 (left eye). The first reading
// is required (marker 45); the second is optional.
std::string ParseCalvetor4Data(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseCalvetor4Data", "ParseCalvetor4Data", step, [&] {
        const auto invalid = [](int marker) {
            return invalidMessage("ParseCalvetor4Data", marker);
        };
        step = 1;
        checkMessageLength(message);
        clsIOPData& iop = required(parser.mobjIOPDataObject);
        const long dashes = findFromNoCase(1, message, "----");
        if (dashes == 0) return invalid(1);

        step = 5;
        // Moves from the dash line to the start of the line after it.
        const long next = PosAfterNthDelimiter(dashes, message, kCr, 1);
        if (next == 0) return invalid(5);
        step = 7;
        const std::string readings = trim(GetTextToDelimiter(next, message, kCr));

        step = 11;
        long search = 1;
        for (int pass = 0; pass < 2; ++pass) {
            step = 13 + pass;
            const long open = findFrom(search, readings, "[");
            step = 17 + pass;
            if (open == 0) {
                if (pass == 0) return invalid(45);
                break;
            }
            step = 21 + pass;
            const long close = findFrom(open, readings, "]");
            // An unclosed bracket is refused with marker 40 for the first reading and 41 for the
            // second.
            if (close == 0) return invalid(40 + pass);
            step = 25 + pass;
            const std::string reading = mid(readings, open + 1, close - open - 1);
            step = 29 + pass;
            // Columns are counted in the trimmed line, so leading blanks never shift a reading to
            // the left eye.
            iop.set(clsIOPData::IOP, open < kFirstLeftEyeColumn ? rightOD : leftOS, reading);
            step = 35 + pass;
            // The second pass searches from the first "]". If both "[" stand before column 14,
            // both passes set the right eye.
            search = close;
        }
        return std::string(kOk);
    });
}

// The form is chosen by the order of the first "(" and the first "IOPcc" (found ignoring case),
// and both must be present. In the new form the heading comes first, so "(" lies at or after
// "IOPcc". In the old form "(R)" at position 1 comes before the "IOPcc" value line.
std::string ParseCalvetor4HXData(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseCalvetor4HXData", "ParseCalvetor4HXData", step, [&] {
        step = 1;
        checkMessageLength(message);
        const long columns = findFromNoCase(1, message, "IOPcc");
        const long firstEye = findFrom(1, message, "(");
        step = 3;
        if (columns == 0 || firstEye == 0) return invalidMessage("ParseCalvetor4HXData", 3);
        if (firstEye >= columns) {
            step = 9;
            return ParseCalvetor4HXData_New(parser, message);
        }
        step = 7;
        return ParseCalvetor4HXData_Old(parser, message);
    });
}

} // namespace calvetor
