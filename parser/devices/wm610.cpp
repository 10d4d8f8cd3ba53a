// WM610 / WM810 autorefractor-keratometer report (lines walked in
// ark_lines.cpp). A WM810 fitted for contact lenses reports no distance:
//
//   T VD=12.00mm              T VD=CONTACT (WM810)
//   R
//   S -1.25 C -0.50 A 175
//   R1 7.85 R2 7.70 D1 43.00 D2 43.75 AX 180 CYL -0.75 AVE 7.78 43.37
//   L
//   S -0.75 C -0.25 A
//   ...
//   PD= 62
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "ark_lines.hpp"
#include "parsers.hpp"

namespace calvetor {
namespace {

std::string ParseWM610_ARData(clsCalvetor& parser, Tokens& tokens, long eye) {
    int step = 0;
    return runTrapped("ParseWM610_ARData", "ParseWM610_ARData", step, [&] {
        step = 3;
        // Five tokens: the axis label came without its value.
        if (tokens.size() == 5) tokens.emplace_back();
        step = 5;
        if (tokens.size() < 6) return invalidMessage("ParseWM610_ARData", 5);
        return storeSphCylAxis(parser, tokens, eye, "ParseWM610_ARData", step);
    });
}

constexpr ArkLineKinds kWM610Lines{"ParseWM610Data", ParseWM610_ARData, {}};

} // namespace

std::string ParseWM610Data(clsCalvetor& parser, const std::string& message, bool isWM810) {
    int step = 0;
    return runTrapped("ParseWM610Data", "ParseWM610Data", step, [&] {
        step = 1;
        checkMessageLength(message);
        step = 4;
        long numberHeader = 0;
        const long label = findVertexLabel(message, numberHeader);
        step = 6;
        if (label == 0) return std::string(kNoVertexHeader);

        step = 7;
        const long field = label + 2;
        step = 8;
        const std::string text = trim(GetTextToDelimiter(field, message, kCrLf));
        clsARData& ar = required(parser.mobjARDataObject);
        step = 9;
        if (isWM810 && containsNoCase(text, "CONTACT")) {
            step = 11;
            ar.set(clsARData::VertexDist, "0");
        } else {
            step = 13;
            const std::string vertexDistance = StripNonNumeric(text);
            if (vertexDistance.empty()) return invalidMessage("ParseWM610Data", 13);
            ar.set(clsARData::VertexDist, vertexDistance);
        }
        return walkArkLines(parser, message, field, step, kWM610Lines);
    });
}

} // namespace calvetor
