// NV310 auto-lensmeter report. The parser follows line order, not labels:
//
//   Calvetor NV310              <- heading (line L)
//   Ver 2.14
//   ----------------
//   No. 0042                    <- optional job-number line
//   Lens   : PL                 <- lens type
//   Right                       <- eye word (line E)
//     S      C      A
//   -1.25  -0.50   175          <- sphere cylinder axis
//   CL  : -1.25 -0.50 175       <- contact-lens values
//   SE  : -1.50                 <- spherical equivalent
//   P   : 1.00 d 90 ax          <- prism amount, unit, base angle
//   ADD : +2.00                 <- addition
//   Left
//   ...
#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"
#include "parsers.hpp"

#include <array>
#include <utility>

namespace calvetor {
namespace {

// The comparison is exact and case-sensitive. UF and MF become SF, and PL, VP and LP become PAL;
// any other text, empty included, comes back unchanged.
std::string normalisedLensType(const std::string& lensType) {
    static const std::array<std::pair<std::string_view, std::string_view>, 5> kLensTypes{{
        {"UF", "SF"},
        {"MF", "SF"},
        {"PL", "PAL"},
        {"VP", "PAL"},
        {"LP", "PAL"},
    }};
    for (const auto& [given, stored] : kLensTypes)
        if (lensType == given) return std::string(stored);
    return lensType;
}

// The line must split into exactly three tokens, otherwise the outputs are left untouched and
// false is returned. The axis is cleared when the cylinder is zero, since an axis has no meaning
// without a cylinder. For example, "-1.25 0.00 90" gives an empty axis if isZeroValue accepts
// "0.00".
bool ParseNV310SphCylAxis(const std::string& text, std::string& sphere, std::string& cylinder,
                          std::string& axis) {
    try {
        Tokens tokens;
        SplitTokens(text, " ", false, tokens);
        if (tokens.size() != 3) return false;
        sphere = tokens[0];
        cylinder = tokens[1];
        axis = !cylinder.empty() && isZeroValue(cylinder) ? std::string() : tokens[2];
        return true;
    } catch (const RuntimeError& error) {
        WriteErrorLog("ParseNV310SphCylAxis (" + text + ")", error);
        return false;
    }
}

// Moves to the next line and just past its ":", or answers 0.
long valueAfterNextColon(long position, const std::string& message) {
    // For example, on "SE  : -1.50" the answer points just past ":", so the text read afterwards
    // keeps its leading blank.
    position = PosAfterNthDelimiter(position, message, kCrLf, 1);
    if (position == 0) return 0;
    const long colon = findFrom(position, message, ":");
    return colon == 0 ? 0 : colon + 1;
}

// position is the start of the eye word. The lines are read in fixed order: sphere, cylinder and
// axis; contact lens; SE; prism; ADD. Each line is one line end further than the last. The first
// failure returns at once, and values already set for this eye stay set.
std::string ParseNV310EyeData(clsCalvetor& parser, const std::string& message, long position,
                              EyeSide eye) {
    int step = 0;
    return runTrapped("ParseNV310EyeData", "ParseNV310EyeData", step, [&] {
        clsLMData& lm = required(parser.mobjLMDataObject);
        step = 1;
        const std::string eyeWord = eye == leftOS ? "Left" : "Right";
        std::string result(kOk);

        step = 3;
        // Two line ends take the position past the eye-word line and the "S C A" heading line to
        // the value line.
        long pos = PosAfterNthDelimiter(position, message, kCrLf, 2);
        step = 4;
        if (pos == 0) return invalidMessage("ParseNV310EyeData", 4);
        step = 5;
        std::string sphere, cylinder, axis;
        const std::string line = GetTextToDelimiter(pos, message, kCrLf);
        step = 6;
        if (ParseNV310SphCylAxis(line, sphere, cylinder, axis)) {
            step = 7;
            lm.set(clsLMData::SPSphere, eye, sphere);
            step = 8;
            lm.set(clsLMData::SPCylinder, eye, cylinder);
            step = 9;
            lm.set(clsLMData::SPAxis, eye, axis);
        } else {
            step = 11;
            return "Failed to parse " + eyeWord + " eye sphere, cyl, axis data";
        }

        step = 20;
        // pos is still at the start of the sphere line, so this lands just past the colon of the
        // contact-lens line.
        pos = valueAfterNextColon(pos, message);
        step = 24;
        if (pos == 0) return invalidMessage("ParseNV310EyeData", 33);
        step = 25;
        const std::string contactLens = GetTextToDelimiter(pos, message, kCrLf);
        step = 26;
        if (!ParseNV310SphCylAxis(contactLens, sphere, cylinder, axis)) {
            step = 31;
            return "Failed to parse " + eyeWord + " eye contact lens data";
        }
        step = 28;
        lm.set(clsLMData::CLSphere, eye, sphere);
        step = 29;
        lm.set(clsLMData::CLCylinder, eye, cylinder);
        step = 30;
        lm.set(clsLMData::CLAxis, eye, axis);

        step = 40;
        pos = valueAfterNextColon(pos, message);
        if (pos == 0) return invalidMessage("ParseNV310EyeData", 53);
        step = 45;
        const std::string equivalent = GetTextToDelimiter(pos, message, kCrLf);
        step = 46;
        lm.set(clsLMData::SphEquivalent, eye, equivalent);

        step = 60;
        pos = valueAfterNextColon(pos, message);
        if (pos == 0) return invalidMessage("ParseNV310EyeData", 86);
        step = 65;
        Tokens prism;
        const std::string prismText = GetTextToDelimiter(pos, message, kCrLf);
        step = 66;
        // If the split fails, prism stays empty and the size check that follows refuses the report
        // with marker 80.
        if (SplitTokens(prismText, " ", false, prism))
            ResolvePrismAmountUnitAngle(prism, eye == leftOS);
        step = 80;
        if (prism.size() != 4) return invalidMessage("ParseNV310EyeData", 80);
        // When both amounts are zero, all four prism fields are cleared instead of storing zero
        // prisms.
        if (isZeroValue(prism[0]) && isZeroValue(prism[2])) {
            step = 82;
            for (auto setter :
                 {clsLMData::VPrism, clsLMData::VBase, clsLMData::HPrism, clsLMData::HBase})
                lm.set(setter, eye, "");
        } else {
            step = 84;
            lm.set(clsLMData::VPrism, eye, prism[0]);
            // Only the last character of each base token is stored.
            lm.set(clsLMData::VBase, eye, prism[1].substr(prism[1].size() - 1));
            lm.set(clsLMData::HPrism, eye, prism[2]);
            lm.set(clsLMData::HBase, eye, prism[3].substr(prism[3].size() - 1));
        }

        step = 90;
        // The ADD line is the one after the prism line.
        pos = valueAfterNextColon(pos, message);
        if (pos == 0) return invalidMessage("ParseNV310EyeData", 53);
        step = 95;
        const std::string addition = GetTextToDelimiter(pos, message, kCrLf);
        step = 96;
        lm.set(clsLMData::Addition1, eye, addition);
        return result;
    });
}

// Finds the first of `words` present from `position` on (the word list's
// order decides, not the earliest occurrence); 0 when none is.
long findEyeWord(long position, const std::string& message,
                 const std::array<std::string, 6>& words) {
    // The answer is the start of the found word, and ParseNV310EyeData counts its line ends from
    // there.
    for (const std::string& word : words)
        if (const long found = findFromNoCase(position, message, word); found != 0) return found;
    return 0;
}

} // namespace

// Locates the heading ignoring case, then skips three line ends, past the heading, version and
// dash lines. It skips two more if that line contains "No.", otherwise one, and reads the lens
// type there. Then it parses the right-eye block and the left-eye block.
std::string ParseNV310Data(clsCalvetor& parser, const std::string& message) {
    int step = 0;
    return runTrapped("ParseNV310Data", "ParseNV310data", step, [&] {
        step = 1;
        checkMessageLength(message);
        long pos = findFromNoCase(1, message, "Calvetor NV310");
        if (pos == 0) return invalidMessage("ParseNV310Data", 1);

        step = 5;
        pos = PosAfterNthDelimiter(pos, message, kCrLf, 3);
        if (pos == 0) return invalidMessage("ParseNV310Data", 5);

        step = 7;
        const long skip =
            containsNoCase(trim(GetTextToDelimiter(pos, message, kCrLf)), "No.") ? 2 : 1;
        step = 8;
        pos = PosAfterNthDelimiter(pos, message, kCrLf, skip);
        if (pos == 0) return invalidMessage("ParseNV310Data", 8);

        step = 11;
        const std::string lensLine = trim(GetTextToDelimiter(pos, message, kCrLf));
        // The lens type is the text after the first ":", e.g. "Lens   : PL" gives "PL", stored as
        // "PAL"; a line without ":" sets no lens type.
        if (const auto colon = lensLine.find(':'); colon != std::string::npos) {
            step = 12;
            std::string lensType = trim(lensLine.substr(colon + 1));
            step = 13;
            lensType = normalisedLensType(lensType);
            step = 14;
            // An empty lens type is not stored.
            if (!lensType.empty())
                required(parser.mobjLMDataObject).set(clsLMData::LensType, lensType);
        }

        std::string result(kOk);
        step = 21;
        // If no right-eye word is found, pos stays at the lens line, so the left-eye search starts
        // from there.
        if (const long found = findEyeWord(pos, message, clsCalvetor::rightEyeWords());
            found != 0) {
            pos = found;
            step = 24;
            result = ParseNV310EyeData(parser, message, pos, rightOD);
        }
        // The left eye is read only when the right eye succeeded or was absent; a right-eye
        // failure text is returned as it stands.
        if (result == kOk) {
            step = 31;
            if (const long found = findEyeWord(pos, message, clsCalvetor::leftEyeWords());
                found != 0) {
                step = 34;
                result = ParseNV310EyeData(parser, message, found, leftOS);
            }
        }
        return result;
    });
}

} // namespace calvetor
