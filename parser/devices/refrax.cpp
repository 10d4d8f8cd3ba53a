// Refrax report: the autorefractor-keratometer lines of ark_lines.cpp, with a
// patient id in a "T N" header, REST and SE lines that carry nothing stored,
// and refraction lines that may go on with a "PPS" part:
//
//   T N 004711 VD=12.00mm      <- or "T VD=12.00mm" without patient id
//   R
//   S -1.00 C -0.25 A 90 PPS 3.2 4.1
//   SE -1.12
//   REST 0.25
//   R1 7.85 R2 7.70 D1 43.00 D2 43.75 AX 180 CYL -0.75 AVE 7.78 43.37
//   ...
//   PD= 62
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "ark_lines.hpp"
#include "parsers.hpp"

#include <algorithm>
#include <array>

namespace calvetor {
namespace {

std::string ParseRefrax_ARData(clsCalvetor& parser, Tokens& tokens, long eye) {
    int step = 0;
    return runTrapped("ParseRefrax_ARData", "ParseRefrax_ARData", step, [&] {
        step = 3;
        tokens.erase(std::find(tokens.begin(), tokens.end(), "PPS"), tokens.end());
        step = 4;
        // A line ending in the axis label came without its axis value.
        if (!tokens.empty() && tokens.back() == "A") tokens.emplace_back();
        step = 6;
        if (tokens.size() < 6) return invalidMessage("ParseRefrax_ARData", 6);
        return storeSphCylAxis(parser, tokens, eye, "ParseRefrax_ARData", step);
    });
}

constexpr std::array<std::string_view, 2> kSkippedLines{"REST", "SE"};
constexpr ArkLineKinds kRefraxLines{"ParseRefraxData", ParseRefrax_ARData, kSkippedLines};

} // namespace

std::string ParseRefraxData(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseRefraxData", "ParseRefraxData", step, [&] {
        step = 1;
        checkMessageLength(message);
        step = 4;
        long numberHeader = 0;
        const long label = findVertexLabel(message, numberHeader);
        step = 5;
        // The patient id stands between "T N" and "VD".
        if (numberHeader >= 1 && label >= 1)
            parser.setPatientID(trim(mid(message, numberHeader + 3, label - numberHeader - 3)));
        step = 6;
        if (label == 0) return std::string(kNoVertexHeader);

        step = 7;
        const long field = label + 2;
        step = 8;
        const std::string text = trim(GetTextToDelimiter(field, message, kCrLf));
        step = 13;
        const std::string vertexDistance = StripNonNumeric(text);
        if (vertexDistance.empty()) return invalidMessage("ParseRefraxData", 13);
        required(parser.mobjARDataObject).set(clsARData::VertexDist, vertexDistance);
        return walkArkLines(parser, message, field, step, kRefraxLines);
    });
}

} // namespace calvetor
