#include "phoropter_blocks.hpp"

#include "../core/calvetor.hpp"
#include "../core/error_log.hpp"
#include "../core/parse_helpers.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace calvetor {
namespace {

// The axis is a 16-bit whole number; rounding leaves halves to the even
// neighbour and a value out of range is an overflow.
int roundedAxis(std::string_view axisValue) {
    const double rounded = std::nearbyint(valueOf(axisValue));
    if (rounded < std::numeric_limits<short>::min() || rounded > std::numeric_limits<short>::max())
        raiseOverflow();
    return static_cast<int>(rounded);
}

// The "000" pattern: at least three digits.
std::string formatAxisDigits(int axis) {
    char text[16];
    std::snprintf(text, sizeof text, "%s%03d", axis < 0 ? "-" : "", std::abs(axis));
    return text;
}

// The keratometry lines of one eye, in reading order. The cylinder and axis
// mean something only when one of the radii was measured.
struct KeratometryLine {
    std::string_view stem;
    clsKMData::Setter setter;
    bool isRadius;
};
constexpr std::array<KeratometryLine, 6> kKeratometryLines{{
    {"K_R1_", clsKMData::KM_mm_R1, true},
    {"K_D1_", clsKMData::KM_D_R1, true},
    {"K_R2_", clsKMData::KM_mm_R2, true},
    {"K_D2_", clsKMData::KM_D_R2, true},
    {"K_CYL_", clsKMData::KM_CYL, false},
    {"K_AX_", clsKMData::KM_FlatAXIS, false},
}};

} // namespace

std::string blockTag(std::string_view id) {
    return "DATA" + std::string(kCrLf) + std::string(id);
}

long findBlock(const std::string& message, const std::string& tag) {
    return findFromNoCase(1, message, tag + std::string(kCrLf));
}

long blockDataStart(long headerPosition, const std::string& message) {
    return PosAfterNthDelimiter(headerPosition, message, kCrLf, 2);
}

std::string_view eyeLetter(EyeSide eye) {
    return eye == leftOS ? "L" : "R";
}

EyeRefraction::Texts EyeRefraction::texts(std::string_view axisValue) const {
    int axis = roundedAxis(axisValue);
    if (cylinder == 0.0) axis = 0;
    return {formatTwoDecimals(farSphere), formatTwoDecimals(cylinder), formatAxisDigits(axis),
            addition == 0.0 ? std::string() : formatTwoDecimals(addition)};
}

void storeRefraction(Record& record, const RefractionSetters& setters, EyeSide eye,
                     const EyeRefraction::Texts& texts) {
    record.set(setters.sphere, eye, texts.sphere);
    record.set(setters.cylinder, eye, texts.cylinder);
    record.set(setters.axis, eye, texts.axis);
    if (setters.addition >= 0) record.set(setters.addition, eye, texts.addition);
}

std::string readEyeKeratometry(clsCalvetor& parser, long& position, const std::string& message,
                               EyeSide eye, int& step) {
    bool radiusSeen = false;
    for (std::size_t k = 0; k < kKeratometryLines.size(); ++k) {
        const KeratometryLine& line = kKeratometryLines[k];
        step = 31 + static_cast<int>(k);
        const std::string tag = std::string(line.stem) + std::string(eyeLetter(eye));
        std::string value;
        if (std::string read = GetAutoPhorValue(position, message, tag, value); read != kOk)
            return read;
        step = 41 + static_cast<int>(k);
        if (line.isRadius ? isZeroValue(value) : !radiusSeen) continue;
        required(parser.mobjKMDataObject).set(line.setter, eye, value);
        if (line.isRadius) radiusSeen = true;
    }
    return std::string(kOk);
}

std::string readPatient(clsCalvetor& parser, long& position, const std::string& message,
                        int& step) {
    std::string text;
    step = 75;
    std::string result = GetAutoPhorDataText(position, message, "PATNAME", text);
    if (result != kOk) return result;
    step = 76;
    parser.setPatientName(text);
    step = 78;
    result = GetAutoPhorDataText(position, message, "PAT_ID", text);
    if (result != kOk) return result;
    step = 79;
    parser.setPatientID(text);
    return result;
}

std::string runBlockTrapped(std::string_view procedure, int device, const int& step,
                            const std::function<std::string()>& body) {
    try {
        return body();
    } catch (const RuntimeError& error) {
        const std::string name = std::string(procedure) + "(" + std::to_string(device) + ")";
        WriteErrorLog(name + "=" + std::to_string(step), error);
        return std::string(kUnexpectedError) + " " + name + " " + std::to_string(step);
    }
}

} // namespace calvetor
