// One block of a Visiquant message: record lines up to the "$" line. The
// first character (after an optional "#") is the record type, the second the
// eye; most records are blank-separated tokens, the refraction and prism
// records are fixed columns (shown here with the "#" dropped):
//
//            1         2
//   12345678901234567890
//    R - 1.25 - 0.50  90       <- " ": sphere 3-9, cylinder 11-16, axis 18-20
//   PR I 1.00 U 0.50           <- "P": base letter 4, amount 5-9, 11, 12-16
//   PR  2.00  90               <- "P" without I or O: amount 4-8, angle 10-12
//   AR + 2.00 + 1.00           <- "A": addition, second addition
//   KR 7.80 7.65 43.27 44.12 -0.85 175 ...   <- "K": radii mm, radii D, cyl, axis
//
// The line keeps the CR of its line break, so a line's last token ends in it.
#include "visiquant.hpp"

#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"

#include <array>
#include <cmath>
#include <cstdio>

namespace calvetor {
namespace {

// One record line as its handler sees it.
struct RecordLine {
    clsCalvetor& parser;
    int device;
    std::string text; // "#" dropped, the CR of the line break kept
    char eyeChar;
    long eye; // 0 right, 1 left, 2 both eyes

    Tokens tokens() const {
        Tokens found;
        SplitTokens(text, " ", true, found);
        return found;
    }
};

// A handler answers false when the line makes the message invalid.
using RecordHandler = bool (*)(const RecordLine&);

std::string formatted(const char* pattern, double value) {
    char text[400]; // room for the largest double written out in full
    std::snprintf(text, sizeof text, pattern, value);
    return CommaToPoint(text);
}

// "000" for a whole number.
std::string threeDigits(double whole) {
    return (whole < 0.0 ? "-" : "") + formatted("%03.0f", std::fabs(whole));
}

// Zero means "none" for additions and prism components.
std::string twoDecimalsOrEmpty(double value) {
    return value == 0.0 ? "" : formatTwoDecimals(value);
}

bool storeRefraction(const RecordLine& line) {
    Tokens fields;
    if (!SplitFixedSphCylAxis(line.text, fields)) return false;
    const double cylinder = valueOf(fields[1]);
    const double axis = cylinder != 0.0 ? std::nearbyint(valueOf(fields[2])) : 0.0;
    const std::array<std::string, 3> texts{formatTwoDecimals(valueOf(fields[0])),
                                           formatTwoDecimals(cylinder), threeDigits(axis)};
    const auto store = [&](Record& record, std::array<int, 3> setters) {
        for (std::size_t i = 0; i < setters.size(); ++i)
            record.set(setters[i], line.eye, texts[i]);
    };
    switch (line.device) {
    case kRefraction:
        store(required(line.parser.mobjAuPhDataObject),
              {clsAuPhData::Sphere, clsAuPhData::Cylinder, clsAuPhData::Axis});
        break;
    case kLensmeter:
        store(required(line.parser.mobjLMDataObject),
              {clsLMData::SPSphere, clsLMData::SPCylinder, clsLMData::SPAxis});
        break;
    case kAutorefractor:
        store(required(line.parser.mobjARDataObject),
              {clsARData::Sphere, clsARData::Cylinder, clsARData::Axis});
        break;
    default:
        break;
    }
    return true;
}

bool storeAddition(const RecordLine& line) {
    const Tokens tokens = line.tokens();
    if (tokens.size() < 2) return false;
    const std::string first = twoDecimalsOrEmpty(valueOf(tokens[1]));
    const std::string second = twoDecimalsOrEmpty(tokens.size() >= 3 ? valueOf(tokens[2]) : 0.0);
    if (line.device == kRefraction) {
        required(line.parser.mobjAuPhDataObject).set(clsAuPhData::Addition, line.eye, first);
    } else if (line.device == kLensmeter) {
        clsLMData& lm = required(line.parser.mobjLMDataObject);
        lm.set(clsLMData::Addition1, line.eye, first);
        lm.set(clsLMData::Addition2, line.eye, second);
    }
    return true;
}

// A near prism of the right eye also gives the near vertical phoria, one of
// the left eye the near horizontal phoria.
void storeNearPrism(const RecordLine& line, const Tokens& prism) {
    clsAuPhData& auPh = required(line.parser.mobjAuPhDataObject);
    auPh.set(clsAuPhData::HPrismNear, line.eye, prism[1]);
    auPh.set(clsAuPhData::HBaseNear, line.eye, prism[2]);
    auPh.set(clsAuPhData::VPrismNear, line.eye, prism[3]);
    auPh.set(clsAuPhData::VBaseNear, line.eye, prism[4]);
    clsBinocData& binoc = required(line.parser.mobjQrxBinocDataObject);
    if (line.eyeChar == 'r') {
        binoc.set(clsBinocData::PhoriaVertPrs, VisionTest_Near, prism[3]);
        binoc.set(clsBinocData::PhoriaVertPrsBase, VisionTest_Near, prism[4]);
    } else {
        binoc.set(clsBinocData::PhoriaHorzPrs, VisionTest_Near, prism[1]);
        binoc.set(clsBinocData::PhoriaHorzPrsBase, VisionTest_Near, prism[2]);
    }
}

bool storePrism(const RecordLine& line) {
    Tokens prism;
    if (!GetVisiquantPrismTokens(line.text, prism)) return false;
    if (prism.size() != 5) return true;
    const bool hasHorizontal = !isZeroValue(prism[1]);
    const bool hasVertical = !isZeroValue(prism[3]);
    if (!hasHorizontal && !hasVertical) return true;
    if (!hasHorizontal) prism[1] = prism[2] = "";
    if (!hasVertical) prism[3] = prism[4] = "";

    const auto store = [&](Record& record, std::array<int, 4> setters) {
        for (std::size_t i = 0; i < setters.size(); ++i)
            record.set(setters[i], line.eye, prism[i + 1]);
    };
    if (line.device == kRefraction) {
        if (line.eyeChar == 'r' || line.eyeChar == 'l')
            storeNearPrism(line, prism);
        else
            store(
                required(line.parser.mobjAuPhDataObject),
                {clsAuPhData::HPrism, clsAuPhData::HBase, clsAuPhData::VPrism, clsAuPhData::VBase});
    } else if (line.device == kLensmeter) {
        store(required(line.parser.mobjLMDataObject),
              {clsLMData::HPrism, clsLMData::HBase, clsLMData::VPrism, clsLMData::VBase});
    }
    return true;
}

bool storePupilDistance(const RecordLine& line) {
    if (line.eyeChar != 'B') return true;
    const Tokens tokens = line.tokens();
    if (tokens.size() < 2) return false;
    const double distance = valueOf(tokens[1]);
    if (distance == 0.0) return true;
    switch (line.device) {
    case kRefraction: {
        clsAuPhData& auPh = required(line.parser.mobjAuPhDataObject);
        auPh.set(clsAuPhData::PupilDist, formatTwoDecimals(distance));
        auPh.set(clsAuPhData::PupilDistEye, rightOD, formatTwoDecimals(distance / 2));
        auPh.set(clsAuPhData::PupilDistEye, leftOS, formatTwoDecimals(distance / 2));
        break;
    }
    case kLensmeter:
        required(line.parser.mobjLMDataObject)
            .set(clsLMData::PupilDist, formatTwoDecimals(distance));
        break;
    case kAutorefractor:
        required(line.parser.mobjARDataObject)
            .set(clsARData::PupilDist, formatTwoDecimals(distance));
        break;
    default:
        break;
    }
    return true;
}

bool storeVertexDistance(const RecordLine& line) {
    if (line.device != kRefraction && line.device != kAutorefractor) return true;
    const Tokens tokens = line.tokens();
    if (tokens.size() < 2) return false;
    const std::string distance = formatTwoDecimals(valueOf(tokens[1]));
    if (line.device == kRefraction)
        required(line.parser.mobjAuPhDataObject).set(clsAuPhData::VertexDist, distance);
    else
        required(line.parser.mobjARDataObject).set(clsARData::VertexDist, distance);
    return true;
}

// Acuity as "20/40" or "40"; only the refraction block stores it.
bool storeAcuity(const RecordLine& line, clsAuPhData::Setter bothEyes, clsAuPhData::Setter perEye) {
    const Tokens tokens = line.tokens();
    if (tokens.size() < 2) return false;
    if (line.device != kRefraction) return true;
    std::string acuity = tokens[1];
    if (const auto slash = acuity.find('/'); slash != std::string::npos) acuity.erase(0, slash + 1);
    const double value = valueOf(acuity);
    if (value == 0.0) return true;
    clsAuPhData& auPh = required(line.parser.mobjAuPhDataObject);
    if (line.eyeChar == 'B')
        auPh.set(bothEyes, formatTwoDecimals(value));
    else if (line.eyeChar == 'R' || line.eyeChar == 'L')
        auPh.set(perEye, line.eye, formatTwoDecimals(value));
    return true;
}

bool storeUncorrectedAcuity(const RecordLine& line) {
    return storeAcuity(line, clsAuPhData::VisAcuitySC, clsAuPhData::VisAcuitySCEye);
}

bool storeCorrectedAcuity(const RecordLine& line) {
    return storeAcuity(line, clsAuPhData::VisAcuityCC, clsAuPhData::VisAcuityCCEye);
}

bool storeSphericalEquivalent(const RecordLine& line) {
    if (line.device != kLensmeter) return true;
    const Tokens tokens = line.tokens();
    if (tokens.size() < 2) return false;
    required(line.parser.mobjLMDataObject)
        .set(clsLMData::SphEquivalent, line.eye, formatTwoDecimals(valueOf(tokens[1])));
    return true;
}

// The axis perpendicular to `axis`, as a whole number below 180.
std::string perpendicularAxis(std::string_view axis) {
    const double turned = std::fmod(std::nearbyint(valueOf(axis) + 90.0), 180.0);
    return formatted("%.0f", turned == 0.0 ? 0.0 : turned);
}

bool storeKeratometry(const RecordLine& line) {
    const Tokens tokens = line.tokens();
    if (tokens.size() < 8 || line.device != kKeratometer) return false;
    clsKMData& km = required(line.parser.mobjKMDataObject);
    km.set(clsKMData::KM_mm_R1, line.eye, tokens[1]);
    km.set(clsKMData::KM_mm_R2, line.eye, tokens[2]);
    km.set(clsKMData::KM_D_R1, line.eye, tokens[3]);
    km.set(clsKMData::KM_D_R2, line.eye, tokens[4]);
    km.set(clsKMData::KM_CYL, line.eye, tokens[5]);
    // Only a line of exactly nine tokens carries an axis the record can use.
    if (tokens.size() == 9) {
        km.set(clsKMData::KM_FlatAXIS, line.eye, tokens[6]);
        km.set(clsKMData::KM_SteepAXIS, line.eye, perpendicularAxis(tokens[6]));
    } else {
        km.set(clsKMData::KM_FlatAXIS, line.eye, "180");
        km.set(clsKMData::KM_SteepAXIS, line.eye, "090");
    }
    return true;
}

bool storeUVTransmission(const RecordLine& line) {
    if (line.device != kLensmeter) return true;
    const Tokens tokens = line.tokens();
    if (tokens.size() < 2) return false;
    // As the last token of its line the value would keep the line's CR,
    // which does not belong in the output document.
    std::string transmission = tokens[1];
    if (!transmission.empty() && transmission.back() == '\r') transmission.pop_back();
    required(line.parser.mobjLMDataObject).set(clsLMData::UVTransmit, line.eye, transmission);
    return true;
}

struct RecordKind {
    char type;
    int step;
    RecordHandler handle; // null: the record is read past
};

constexpr std::array<RecordKind, 13> kRecordKinds{{
    {' ', 8, storeRefraction},
    {'A', 9, storeAddition},
    {'P', 10, storePrism},
    {'p', 11, storePupilDistance},
    {'V', 12, storeVertexDistance},
    {'W', 13, nullptr},
    {'C', 14, storeUncorrectedAcuity},
    {'c', 15, storeCorrectedAcuity},
    {'S', 16, storeSphericalEquivalent},
    {'s', 17, nullptr},
    {'K', 18, storeKeratometry},
    {'r', 19, nullptr},
    {'U', 20, storeUVTransmission},
}};

constexpr char kEndOfBlock = '$';
constexpr int kEndOfBlockStep = 7;

const RecordKind* findRecordKind(char type) {
    for (const RecordKind& kind : kRecordKinds)
        if (kind.type == type) return &kind;
    return nullptr;
}

// The line at `position` up to and including the CR of its line break; empty
// when no line break follows.
std::string recordLineAt(const std::string& message, long position) {
    const long lineBreak = findFrom(position, message, kCrLf);
    return lineBreak == 0 ? std::string() : mid(message, position, lineBreak - position + 1);
}

// Both letter cases name the eye; any other character keeps the eye before.
long eyeIndexOf(char eyeChar, long previous) {
    switch (eyeChar) {
    case 'R':
    case 'r':
        return rightOD;
    case 'L':
    case 'l':
        return leftOS;
    case 'B':
    case 'b':
        return BothOU;
    default:
        return previous;
    }
}

} // namespace

std::string ParseVisiquantDeviceData(clsCalvetor& parser, int deviceIndex,
                                     const std::string& message, long startPos) {
    const std::string procedure = "ParseVisiquantDeviceData(" + std::to_string(deviceIndex) + ")";
    int step = 0;
    try {
        step = 1;
        std::string result(kOk);
        long position = startPos;
        step = 2;
        long eye = rightOD;
        while (result == kOk && position > 0) {
            step = 3;
            std::string text = recordLineAt(message, position);
            step = 4;
            if (!text.empty() && text.front() == '#') text.erase(0, 1);
            step = 5;
            const char type = text.empty() ? '\0' : text[0];
            const char eyeChar = text.size() < 2 ? '\0' : text[1];
            step = 6;
            eye = eyeIndexOf(eyeChar, eye);
            if (type == kEndOfBlock) {
                step = kEndOfBlockStep;
                break;
            }
            if (const RecordKind* kind = findRecordKind(type)) {
                step = kind->step;
                if (kind->handle != nullptr &&
                    !kind->handle({parser, deviceIndex, text, eyeChar, eye}))
                    result = kInvalidMessage;
            }
            position = PosAfterNthDelimiter(position, message, kCrLf, 1);
        }
        return result;
    } catch (const RuntimeError& error) {
        WriteErrorLog(procedure + "=" + std::to_string(step), error);
        return std::string(kUnexpectedError) + " " + procedure + " " + std::to_string(step);
    }
}

} // namespace calvetor
