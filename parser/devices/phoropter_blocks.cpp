/*
 * Reads the blocks of refractor-head messages. It finds a block by its DATA header, then reads
 * each eye's tagged lines in the order of a caller's EyeLine table, right eye first. Far sphere,
 * near sphere and cylinder build up in an EyeRefraction, and the record is written only when the
 * axis line arrives; prism and head values go straight to the record. Where the record has
 * keratometry, each eye's six keratometry lines follow its own lines. Every getter moves the
 * shared `position` forward, and `step` is updated as it goes so runBlockTrapped can report where
 * a run-time error struck.
 */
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
    // Anything past the short range raises an overflow; for example, 32767.6 rounds to 32768.
    const double rounded = std::nearbyint(valueOf(axisValue));
    if (rounded < std::numeric_limits<short>::min() || rounded > std::numeric_limits<short>::max())
        raiseOverflow();
    return static_cast<int>(rounded);
}

// The "000" pattern: at least three digits.
std::string formatAxisDigits(int axis) {
    char text[16];
    // The sign is written apart so the zero padding applies to the magnitude: 5 gives "005", -7
    // gives "-007", 180 stays "180".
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

// Reads the six keratometry lines of one eye into the keratometer record.
std::string readEyeKeratometry(clsCalvetor& parser, long& position, const std::string& message,
                               EyeSide eye, int& step) {
    // Each tag is read even when its value is dropped, so `position` still moves past all six
    // lines.
    bool radiusSeen = false;
    for (std::size_t k = 0; k < kKeratometryLines.size(); ++k) {
        const KeratometryLine& line = kKeratometryLines[k];
        step = 31 + static_cast<int>(k);
        const std::string tag = std::string(line.stem) + std::string(eyeLetter(eye));
        std::string value;
        if (std::string read = GetAutoPhorValue(position, message, tag, value); read != kOk)
            return read;
        step = 41 + static_cast<int>(k);
        // Radius lines are skipped when zero, and cylinder and axis lines until some radius has
        // been stored. With K_R1_ and K_D1_ at 0 and K_R2_ at 7.70, the later K_CYL_ and K_AX_
        // values are kept; if all four radii are zero, neither is.
        if (line.isRadius ? isZeroValue(value) : !radiusSeen) continue;
        required(parser.mobjKMDataObject).set(line.setter, eye, value);
        if (line.isRadius) radiusSeen = true;
    }
    return std::string(kOk);
}

bool isPrismLine(EyeLine::Kind kind) {
    return kind == EyeLine::PrismOfEye || kind == EyeLine::HorizontalPrism ||
           kind == EyeLine::VerticalPrism;
}

// The texts are made before the record is looked up: an axis out of range
// fails as such even where the record is missing.
void storeRefraction(const EyeLineRecord& record, EyeSide eye, const EyeRefraction::Texts& texts) {
    Record& target = record.lookup();
    const RefractionSetters& setters = record.refraction;
    target.set(setters.sphere, eye, texts.sphere);
    target.set(setters.cylinder, eye, texts.cylinder);
    target.set(setters.axis, eye, texts.axis);
    // -1 marks a record without an addition, such as the autorefractor's, and there the addition
    // text is dropped.
    if (setters.addition >= 0) target.set(setters.addition, eye, texts.addition);
}

void storePrism(const EyeLineRecord& record, EyeSide eye, bool isVertical,
                const std::string& amount, const std::string& base) {
    // The caller has already read the tag, so a block whose prism is not kept still moves past its
    // prism line.
    if (record.prism == nullptr) return;
    Record& target = record.lookup();
    const PrismSetters& setters = *record.prism;
    target.set(isVertical ? setters.vertical : setters.horizontal, eye, amount);
    target.set(isVertical ? setters.verticalBase : setters.horizontalBase, eye, base);
}

// The step marker names the line: 11 plus its index while it is read, 21 plus
// its index while it is stored.
std::string readEyeLines(std::span<const EyeLine> lines, const EyeLineRecord& record, EyeSide eye,
                         const std::string& message, long& position, int& step) {
    // A fresh value for each eye, so the right eye's figures never reach the left. Table order
    // matters: the far sphere must come before the near sphere, and both before the axis.
    EyeRefraction refraction;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const EyeLine& line = lines[index];
        step = 11 + static_cast<int>(index);
        // Such tags are not read at all here, because only refractor-head blocks carry them;
        // `position` stays put.
        if (line.kind == EyeLine::HeadOnlyValue && !record.isRefractorHead) continue;
        const std::string tag = std::string(line.stem) + std::string(eyeLetter(eye));
        std::string value, base;
        const std::string read = isPrismLine(line.kind)
                                     ? GetAutoPhorPrism(position, message, tag, value, base)
                                     : GetAutoPhorValue(position, message, tag, value);
        if (read != kOk) return read;
        step = 21 + static_cast<int>(index);
        switch (line.kind) {
        case EyeLine::FarSphere:
            refraction.farSphere = valueOf(value);
            break;
        case EyeLine::NearSphere:
            // Far -1.25 and near 0.75 give an addition of 2.00.
            refraction.addition = valueOf(value) - refraction.farSphere;
            break;
        case EyeLine::Cylinder:
            refraction.cylinder = valueOf(value);
            break;
        case EyeLine::Axis:
            storeRefraction(record, eye, refraction.texts(value));
            break;
        case EyeLine::PrismOfEye:
            storePrism(record, eye, eye != rightOD, value, base);
            break;
        case EyeLine::HorizontalPrism:
        case EyeLine::VerticalPrism:
            storePrism(record, eye, line.kind == EyeLine::VerticalPrism, value, base);
            break;
        case EyeLine::HeadValue:
        case EyeLine::HeadOnlyValue:
            // Head values are read in every block to keep reading in step, but stored only for the
            // refractor head and only when `keeps` accepts them. For example, isNonZeroValue drops
            // an acuity of 0.
            if (record.isRefractorHead && line.keeps(value))
                record.lookup().set(line.setter, eye, value);
        }
    }
    return std::string(kOk);
}

} // namespace

std::string blockTag(std::string_view id) {
    // The CR LF sits between "DATA" and the id, so both lines must match.
    return "DATA" + std::string(kCrLf) + std::string(id);
}

long findBlock(const std::string& message, const std::string& tag) {
    // The trailing CR LF makes "QRX" match only its own id line, never the start of "QRX-S".
    return findFromNoCase(1, message, tag + std::string(kCrLf));
}

long blockDataStart(long headerPosition, const std::string& message) {
    // The second CR LF after the header ends the id line.
    return PosAfterNthDelimiter(headerPosition, message, kCrLf, 2);
}

std::string_view eyeLetter(EyeSide eye) {
    // Every side other than leftOS, BothOU included, gives "R".
    return eye == leftOS ? "L" : "R";
}

EyeRefraction::Texts EyeRefraction::texts(std::string_view axisValue) const {
    // The axis is rounded before the cylinder is checked, so an out-of-range axis still raises
    // overflow when the cylinder is zero.
    int axis = roundedAxis(axisValue);
    // Sphere -1.25 with cylinder 0 and axis 5 stores the axis as "000".
    if (cylinder == 0.0) axis = 0;
    return {formatTwoDecimals(farSphere), formatTwoDecimals(cylinder), formatAxisDigits(axis),
            addition == 0.0 ? std::string() : formatTwoDecimals(addition)};
}

EyeLineRecord lensmeterEyeLines(clsCalvetor& parser) {
    return {.lookup = [&parser]() -> Record& { return required(parser.mobjLMDataObject); },
            .refraction = kLensmeterRefraction,
            .prism = &kLensmeterPrism,
            .isRefractorHead = false,
            .hasKeratometry = false};
}

EyeLineRecord autorefractorEyeLines(clsCalvetor& parser) {
    return {.lookup = [&parser]() -> Record& { return required(parser.mobjARDataObject); },
            .refraction = kAutorefractorRefraction,
            .prism = nullptr,
            .isRefractorHead = false,
            .hasKeratometry = true};
}

std::string readEyes(clsCalvetor& parser, std::span<const EyeLine> lines,
                     const EyeLineRecord& record, const std::string& message, long& position,
                     int& step) {
    // `position` carries on from one eye into the next; each eye's keratometry is read before the
    // next eye's lines.
    for (const EyeSide eye : {rightOD, leftOS}) {
        std::string result = readEyeLines(lines, record, eye, message, position, step);
        if (result == kOk && record.hasKeratometry)
            result = readEyeKeratometry(parser, position, message, eye, step);
        if (result != kOk) return result;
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
        // Device 2 failing at step 23 is logged as "ParsePhorQrxDeviceData(2)=23". Only
        // RuntimeError is caught here; any other exception passes through.
        const std::string name = std::string(procedure) + "(" + std::to_string(device) + ")";
        WriteErrorLog(name + "=" + std::to_string(step), error);
        return std::string(kUnexpectedError) + " " + name + " " + std::to_string(step);
    }
}

} // namespace calvetor
