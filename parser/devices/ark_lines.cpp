// Autorefractor-keratometer report, one measurement per line; the first
// token of a data line names its kind, labels and values alternate:
//
//   T VD=12.00mm                                   <- header, vertex distance
//   R                                              <- eye line (R or L)
//   S -1.25 C -0.50 A 175                          <- refraction
//   R1 7.85 R2 7.70 D1 43.00 D2 43.75 AX 180 CYL -0.75 AVE 7.78 43.37
//   S 7.90 V 7.85 I 7.95 T 7.88 H 7.75 N 7.92 ev 0.45 eh 0.50 EC 0.67
//   L S -0.75 C -0.25 A 10                         <- eye and data on one line
//   PD= 62                                         <- pupil distance
#include "ark_lines.hpp"

#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace calvetor {
namespace {

// The eye passed to data lines that come before any R or L line.
constexpr long kNoEye = -1;

// The eye letter a line opens with: the whole line, or its first character
// when a blank follows it; empty otherwise.
std::string eyeLetterOf(const std::string& line) {
    // An "R" or "L" line on its own, or one opening with "R " or "L ", yields its letter. "R1
    // 7.85" yields nothing because a digit follows, so keratometry lines are not taken for eye
    // lines. Any other one-letter start, such as "S -1.25", is also returned and is discarded by
    // the caller.
    if (line.size() == 1) return line;
    if (line.size() > 1 && line[1] == ' ') return line.substr(0, 1);
    return {};
}

// Chooses the line parser from the first token, which the caller's split guarantees exists; the
// step values tell the trap where a failure arose.
std::string parseDataLine(clsCalvetor& parser, const std::string& line, Tokens& tokens, long eye,
                          int& step, const ArkLineKinds& kinds) {
    step = 27;
    const std::string& kind = tokens.front();
    if (kind == "R1") {
        step = 28;
        return ParseWM610_KMData(parser, tokens, eye);
    }
    if (kind == "S") {
        // Both refraction and peripheral-keratometry lines open with "S"; the line counts as
        // peripheral when "ev" appears anywhere in it, in any case.
        if (containsNoCase(line, "ev")) {
            step = 29;
            return ParseWM610_PeriphKMData(parser, tokens, eye);
        }
        step = 30;
        return kinds.parseRefraction(parser, tokens, eye);
    }
    // Only a token that is exactly "PD=" matches, as in "PD= 62", and the value is stored without
    // an eye, whatever eye line came before.
    if (kind == "PD=") {
        required(parser.mobjARDataObject).set(clsARData::PupilDist, at(tokens, 1));
        return std::string(kOk);
    }
    if (std::find(kinds.skippedKinds.begin(), kinds.skippedKinds.end(), kind) !=
        kinds.skippedKinds.end())
        return std::string(kOk);
    // Any other first token fails with code 27 in the family's procedure, which ends the walk.
    return invalidMessage(kinds.procedure, 27);
}

} // namespace

// The "T VD" header is preferred, and "T N" is looked up only when it is absent. "VD" is then
// sought from the header on, so for "T VD=12.00mm" at 1 the answer is 3. A "T N" header with no
// later "VD" gives 0, while numberHeader keeps its position.
long findVertexLabel(const std::string& message, long& numberHeader) {
    numberHeader = 0;
    long header = findFromNoCase(1, message, "T VD");
    if (header == 0) numberHeader = header = findFromNoCase(1, message, "T N");
    return header > 0 ? findFromNoCase(header, message, "VD") : 0;
}

std::string walkArkLines(clsCalvetor& parser, const std::string& message, long position, int& step,
                         const ArkLineKinds& kinds) {
    step = 15;
    long eye = kNoEye;
    std::string result(kOk);
    bool atEnd = false;
    // Each pass reads the line after the next CRLF. The walk stops at the first failed line, or
    // after the pass that finds no further CRLF, whose empty line yields no tokens.
    while (result == kOk && !atEnd) {
        step = 17;
        std::string line;
        position = PosAfterNthDelimiter(position, message, kCrLf, 1);
        step = 19;
        // The line is trimmed so that leading blanks do not hide an eye letter.
        if (position > 0)
            line = trim(GetTextToDelimiter(position, message, kCrLf));
        else
            atEnd = true;

        step = 21;
        std::string eyeLetter = eyeLetterOf(line);
        step = 22;
        // The eye persists: after an "R" line, every data line goes to the right eye until an "L"
        // line.
        if (eyeLetter == "R")
            eye = rightOD;
        else if (eyeLetter == "L")
            eye = leftOS;
        else
            eyeLetter.clear();
        step = 23;
        // For "L S -0.75 C -0.25 A 10" the letter selects the left eye and "S -0.75 C -0.25 A 10"
        // is parsed as data; a bare "R" leaves an empty line, which the split then skips.
        if (!eyeLetter.empty()) line = trim(line.substr(1));

        step = 25;
        Tokens tokens;
        if (!SplitTokens(line, " ", true, tokens)) continue;
        result = parseDataLine(parser, line, tokens, eye, step, kinds);
    }
    return result;
}

std::string storeSphCylAxis(clsCalvetor& parser, const Tokens& tokens, long eye,
                            std::string_view procedure, int& step) {
    static constexpr std::array<std::pair<std::string_view, clsARData::Setter>, 3> kPairs{{
        {"S", clsARData::Sphere},
        {"C", clsARData::Cylinder},
        {"A", clsARData::Axis},
    }};
    step = 7;
    for (int k = 0; k < static_cast<int>(kPairs.size()); ++k) {
        const auto& [label, setter] = kPairs[static_cast<std::size_t>(k)];
        step = 10 + k;
        bool accepted = false;
        // Labels sit at tokens 0, 2 and 4, each with its value after it. Each pair is stored as
        // soon as it is accepted, so a failure at C (code 41) leaves the sphere already stored; an
        // empty axis value is accepted and stored.
        if (at(tokens, 2 * k) == label) {
            step = 20 + k;
            const std::string& value = at(tokens, 2 * k + 1);
            step = 30 + k;
            accepted = IsNumericText(value) || (label == "A" && value.empty());
            if (accepted) required(parser.mobjARDataObject).set(setter, eye, value);
        }
        if (!accepted) return invalidMessage(procedure, 40 + k);
    }
    return std::string(kOk);
}

std::string ParseWM610_KMData(clsCalvetor& parser, const Tokens& tokens, long eye) {
    int step = 0;
    return runTrapped("ParseWM610_KMData", "ParseWM610_KMData", step, [&] {
        step = 3;
        // Six label-value pairs take 12 tokens; the 15 required also cover three tokens after the
        // CYL value, which are not read here.
        if (tokens.size() < 15) return invalidMessage("ParseWM610_KMData", 3);

        step = 5;
        enum Label { R1, R2, D1, D2, AX, CYL };
        static constexpr std::array<std::string_view, 6> kLabels{"R1", "R2", "D1",
                                                                 "D2", "AX", "CYL"};
        std::array<std::string, 6> texts;
        bool axisMissing = false;
        for (int k = R1; k <= CYL; ++k) {
            step = 10 + k;
            std::string value;
            // Once the axis value is found missing, every later label sits
            // one token to the left.
            const long index = 2 * k - (axisMissing ? 1 : 0);
            if (at(tokens, index) == kLabels[static_cast<std::size_t>(k)]) {
                step = 20 + k;
                value = at(tokens, index + 1);
                step = 30 + k;
                if (k == AX && value == "CYL")
                    axisMissing = true;
                else if (IsNumericText(value))
                    texts[static_cast<std::size_t>(k)] = value;
                else
                    value.clear();
            }
            // A wrong label leaves the value empty and a non-numeric value is cleared; both fail
            // with 40 plus the label's index, e.g. 44 for AX. A missing axis passes because its
            // value still holds "CYL".
            if (value.empty()) return invalidMessage("ParseWM610_KMData", 40 + k);
        }

        clsKMData& km = required(parser.mobjKMDataObject);
        km.set(clsKMData::KM_mm_R1, eye, texts[R1]);
        km.set(clsKMData::KM_mm_R2, eye, texts[R2]);
        km.set(clsKMData::KM_D_R1, eye, texts[D1]);
        km.set(clsKMData::KM_D_R2, eye, texts[D2]);
        km.set(clsKMData::KM_CYL, eye, texts[CYL]);
        // The record derives the perpendicular axis; the sign of the
        // cylinder tells which of the two the measured axis is.
        km.set(valueOf(texts[CYL]) >= 0 ? clsKMData::KM_SteepAXIS : clsKMData::KM_FlatAXIS, eye,
               texts[AX]);
        return std::string(kOk);
    });
}

std::string ParseWM610_PeriphKMData(clsCalvetor& parser, const Tokens& tokens, long eye) {
    int step = 0;
    return runTrapped("ParseWM610_PeriphKMData", "ParseWM610_PeriphKMData", step, [&] {
        step = 3;
        // Eight label-value pairs take 16 tokens; the 18 required also cover the trailing EC pair,
        // which is not read.
        if (tokens.size() < 18) return invalidMessage("ParseWM610_PeriphKMData", 3);

        step = 5;
        static constexpr std::array<std::pair<std::string_view, clsKMPeriphData::Setter>, 8> kPairs{
            {
                {"S", clsKMPeriphData::KMPeriph_RSuperior},
                {"V", clsKMPeriphData::KMPeriph_RVert},
                {"I", clsKMPeriphData::KMPeriph_RInferior},
                {"T", clsKMPeriphData::KMPeriph_RTemporal},
                {"H", clsKMPeriphData::KMPeriph_RHorz},
                {"N", clsKMPeriphData::KMPeriph_RNasal},
                {"ev", clsKMPeriphData::KMPeriph_EccVert},
                {"eh", clsKMPeriphData::KMPeriph_EccHorz},
            }};
        for (int k = 0; k < static_cast<int>(kPairs.size()); ++k) {
            const auto& [label, setter] = kPairs[static_cast<std::size_t>(k)];
            step = 10 + k;
            std::string value;
            // Labels sit at even indices and are compared exactly. Each value is stored as soon as
            // it proves numeric, so a failure leaves the earlier pairs stored. A wrong label or
            // non-numeric value fails with 50 plus the pair's index: 50 for S, up to 57 for eh.
            if (at(tokens, 2 * k) == label) {
                step = 20 + k;
                value = at(tokens, 2 * k + 1);
                if (IsNumericText(value)) {
                    step = 30 + k;
                    required(parser.mobjKMPeriphDataObject).set(setter, eye, value);
                } else {
                    step = 40 + k;
                    value.clear();
                }
            }
            if (value.empty()) return invalidMessage("ParseWM610_PeriphKMData", 50 + k);
        }
        return std::string(kOk);
    });
}

} // namespace calvetor
