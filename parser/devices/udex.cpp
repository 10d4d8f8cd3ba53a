// uDex pachymeter report: the right eye on line 4, the left eye on line 5.
// An eye line holds 4 to 7 tokens; "CCT", "IOP" and "SD" label the token
// after them.
//
//   uDex  S/N 20417
//   2026/07/04 14:05
//   Eye  CCT(um)  IOPcorr  SD
//   R CCT 545 IOP -2.1 SD 3     <- line 4
//   L CCT 552 IOP -2.5 SD 4     <- line 5
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "parsers.hpp"

namespace calvetor {
namespace {

// The position of the last `label` among the tokens, -1 when absent.
long lastIndexOf(const Tokens& tokens, std::string_view label) {
    for (auto i = static_cast<long>(tokens.size()) - 1; i >= 0; --i)
        if (tokens[static_cast<std::size_t>(i)] == label) return i;
    return -1;
}

// Whether the token right after label `from` is its value: only when label
// `next` follows exactly two tokens later, both present.
bool labelsValue(long from, long next) {
    return from >= 0 && next - from == 2;
}

std::string ParseUDexEyeData(clsCalvetor& parser, const std::string& line, EyeSide eye) {
    const std::string procedure = "ParseUDexEyeData(" + std::to_string(eye) + ")";
    const auto invalid = [&](int step) {
        return std::string(kInvalidMessage) + " " + procedure + " s=" + std::to_string(step);
    };
    int step = 0;
    try {
        clsPachyData& pachy = required(parser.mobjPachyDataObject);
        step = 1;
        std::string result(kOk);
        Tokens tokens;
        step = 21;
        if (!SplitTokens(line, " ", false, tokens)) return invalid(21);
        step = 3;
        if (tokens.size() < 4 || tokens.size() > 7) return invalid(3);
        if (tokens.size() == 4) return result;

        step = 5;
        const long thickness = lastIndexOf(tokens, "CCT");
        const long correction = lastIndexOf(tokens, "IOP");
        const long deviation = lastIndexOf(tokens, "SD");

        step = 7;
        if (labelsValue(thickness, correction)) {
            step = 9;
            const double value = valueOf(at(tokens, thickness + 1));
            if (value > 0 && value < 9999)
                pachy.set(clsPachyData::CorThick, eye, plainNumberText(value));
            else
                result = invalid(9); // the correction may still be good
        }
        step = 13;
        if (labelsValue(correction, deviation)) {
            step = 15;
            const double value = valueOf(at(tokens, correction + 1));
            if (value > -99 && value < 99)
                pachy.set(clsPachyData::IOPcorr, eye, plainNumberText(value));
            else
                result = invalid(15);
        }
        return result;
    } catch (const RuntimeError& error) {
        WriteErrorLog(procedure + "=" + std::to_string(step), error);
        return std::string(kUnexpectedError) + " " + procedure + " " + std::to_string(step);
    }
}

} // namespace

std::string ParseUDexData(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseUDexData", "ParseUDexData", step, [&] {
        step = 1;
        checkMessageLength(message);
        if (findFromNoCase(1, message, "uDex") == 0) return invalidMessage("ParseUDexData", 1);

        step = 13;
        long position = PosAfterNthDelimiter(1, message, kCrLf, 3);
        step = 15;
        if (position == 0) return invalidMessage("ParseUDexData", 15);
        step = 17;
        const std::string rightLine = trim(GetTextToDelimiter(position, message, kCrLf));
        step = 19;
        std::string result = ParseUDexEyeData(parser, rightLine, rightOD);

        step = 21;
        if (result != kOk) return result;
        step = 23;
        position = PosAfterNthDelimiter(position, message, kCrLf, 1);
        step = 25;
        if (isPastMessageEnd(position, message)) return invalidMessage("ParseUDexData", 25);
        step = 27;
        const std::string leftLine = trim(GetTextToDelimiter(position, message, kCrLf));
        step = 29;
        return ParseUDexEyeData(parser, leftLine, leftOS);
    });
}

} // namespace calvetor
