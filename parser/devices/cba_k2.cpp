// CBA K2 corneal biomechanics analyser report, lines end in CR. After the eye
// word in parentheses the values stand in fixed columns:
//
//   CBA K2<CR>
//   2026/07/04 14:02<CR>
//         IOPcc    CH  IOPg    WS<CR>
//   (OD)   17.2   9.8  15.9   7.5<CR>
//   (OS)    ---  10.1  16.6   8.2<CR>     <- no IOPcc: IOP takes the IOPg
//       1234567890123456789012345         <- IOPcc 1-7, CH 8-13, IOPg 14-19, WS 20-25
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"
#include "parsers.hpp"

#include <array>

namespace calvetor {
namespace {

struct ValueColumn {
    clsIOPData::Setter setter;
    long first;
    long width;
};

// In the order the values are stored.
constexpr std::array<ValueColumn, 4> kColumns{{
    {clsIOPData::IOPcc, 1, 7},
    {clsIOPData::CH, 8, 6},
    {clsIOPData::IOPg, 14, 6},
    {clsIOPData::WfScore, 20, 6},
}};
constexpr long kValuesWidth = 25;

// The eye of a word in parentheses; OD and OS are read by their second letter.
int eyeOfWord(std::string word) {
    if (word.size() == 2 && word.front() == 'O') word.erase(0, 1);
    return GetEyeSideFromText(word);
}

} // namespace

std::string ParseCBAK2Data(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseCBAK2Data", "ParseCBAK2Data", step, [&] {
        const auto invalid = [](int marker) { return invalidMessage("ParseCBAK2Data", marker); };
        step = 1;
        checkMessageLength(message);
        clsIOPData& iop = required(parser.mobjIOPDataObject);
        const long heading = findFromNoCase(1, message, "IOPcc");
        const long firstEye = findFrom(1, message, "(");
        step = 3;
        if (heading == 0 || firstEye == 0) return invalid(3);

        step = 5;
        long position = 1;
        for (;;) {
            step = 7;
            const long open = findFrom(position, message, "(");
            if (open == 0) break;
            step = 9;
            const long close = findFrom(open, message, ")");
            int eye = -1;
            if (close != 0) {
                step = 11;
                eye = eyeOfWord(upperCase(mid(message, open + 1, close - open - 1)));
            }
            step = 15;
            if (eye < 0) return invalid(41);

            position = close + 1;
            const std::string line = GetTextToDelimiter(position, message, "\r");
            step = 17;
            if (static_cast<long>(line.size()) < kValuesWidth) return invalid(40);
            step = 18;
            std::array<std::string, kColumns.size()> values;
            for (std::size_t i = 0; i < kColumns.size(); ++i)
                values[i] = StripNonNumeric(mid(line, kColumns[i].first, kColumns[i].width));
            const auto& [iopcc, ch, iopg, wfScore] = values;
            step = 19;
            if (wfScore.empty()) return invalid(19);
            step = 20;
            if (iopcc.empty() && ch.empty() && iopg.empty()) return invalid(20);

            step = 30 + eye;
            for (std::size_t i = 0; i < kColumns.size(); ++i)
                iop.set(kColumns[i].setter, eye, values[i]);
            if (iopcc.empty()) iop.set(clsIOPData::IOP, eye, iopg);
        }
        return std::string(kOk);
    });
}

} // namespace calvetor
