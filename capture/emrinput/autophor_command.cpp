// The command text of the automated refractor heads and of DioptrixQrx: a
// block framed by STX and ETX of labelled lines, per eye and for both eyes.
#include "app/reporter.hpp"
#include "app/text.hpp"
#include "app/trap.hpp"
#include "emrinput/command_value.hpp"
#include "emrinput/document_values.hpp"
#include "emrinput/input_document.hpp"

#include <array>

namespace calvetor::capture {
namespace {

// Builds the command text for the automated refractor heads from a translated input document.
// ProcessAutoPhorInputXMLFile first merges both eyes' prisms through MergeInputPrismValues. It
// then appends a header block, a RIGHT and a LEFT block of nine labelled lines each from eyeLines,
// a BOTH block and the patient lines. Every line ends in CR LF, and the whole block is framed by
// the STX and ETX control bytes. Numbers go through FormatCommandValue and document texts through
// CommandText, and the result is stored in msgToDevice_ only when every stage has finished.
constexpr const char* kCrLf = "\r\n";
constexpr char kStx = '\x02';
constexpr char kEtx = '\x03';

// The label of an eye line: item and side letter padded to 7, then ": ".
std::string eyeLabel(const std::string& item, char side) {
    // Labels longer than 7 are not cut. Every item used here is at most 6 characters, so with the
    // side letter all labels are 7 wide: "CYL_" and 'R' give "CYL_R  : ".
    std::string label = item + side;
    label.resize(std::max<std::size_t>(label.size(), 7), ' ');
    return label + ": ";
}

std::string signedValue(double value) {
    // Width 6 with 2 decimals: -1.25 becomes "- 1.25", 0.5 becomes "+ 0.50" and 0 becomes "
    // 0.00".
    return FormatCommandValue(value, 6, 2, true);
}
std::string unsignedValue(double value) {
    return FormatCommandValue(value, 6, 2, false);
}

// The nine lines of one eye; the prism line carries the merged horizontal
// prism on the right eye and the merged vertical prism on the left eye.
std::string eyeLines(const XmlElement& eye, char side, const std::string& prism) {
    const double sphere = SphereOf(eye);
    // The near sphere is the far sphere plus Add_Diop. The two visual acuities read 0 when their
    // elements are missing, while every other value here is required.
    const std::array<std::pair<const char*, std::string>, 9> lines = {{
        {"SPH_F_", signedValue(sphere)},
        {"SPH_N_", signedValue(sphere + RequiredNumber(eye, "Add_Diop"))},
        {"CYL_", signedValue(CylinderOf(eye))},
        {"AXIS_", FormatAxisValue(AxisOf(eye), 6)},
        {"PRISM_", prism},
        {"ACC_", signedValue(RequiredNumber(eye, "Accomm_Range"))},
        {"VIS_S_", unsignedValue(OptionalNumber(eye, "VisAcuity_Without_Corr"))},
        {"VIS_C_", unsignedValue(OptionalNumber(eye, "VisAcuity_With_Corr"))},
        {"PD_", unsignedValue(RequiredNumber(eye, "Pupil_Dist_mm"))},
    }};
    std::string text;
    for (const auto& [item, value] : lines)
        text += eyeLabel(item, side) + value + kCrLf;
    return text;
}

} // namespace

bool InputDocument::ProcessAutoPhorInputXMLFile() {
    const auto trapName = [this] {
        return "ProcessAutoPhorInputXMLFile(" + channel_.DeviceName() + ")  x=";
    };
    int step = 1;
    // step is advanced before each stage and handed to runTrapped with the trap name ending in
    // "x=". msgToDevice_ is only replaced in the last stage, so a failure in any earlier stage
    // leaves it as it was.
    return runTrapped(channel_.ErrorReporter(), trapName, step, keepFailure(), [&] {
        const RefractionElements refraction = beginTranslation();

        step = 2;
        const std::optional<MergedPrism> prism = MergeInputPrismValues(
            refraction.rightEye.child("Prism_Data"), refraction.leftEye.child("Prism_Data"));
        // A prism that could not be merged stops the translation with the prism error before any
        // command text is built.
        if (!prism)
            throw Error(codes::kInputDocumentPrismInvalid, "clsCommParams",
                        "Failed to process XML Document prism data");

        step = 3;
        std::string text =
            std::string(1, kStx) + "COMP500" + kCrLf + "DATA" + kCrLf + refraction.sourceId + kCrLf;
        // The merged horizontal base is only ever "O" or "I", so it is written OUT or IN. A merged
        // 1.5 base in gives "PRISM_R:   1.50 IN".
        text += std::string("RIGHT") + kCrLf +
                eyeLines(refraction.rightEye, 'R',
                         unsignedValue(prism->horizontal) + " " +
                             (prism->horizontalBase == "I" ? "IN" : "OUT"));
        step = 4;
        text += std::string("LEFT") + kCrLf +
                eyeLines(refraction.leftEye, 'L',
                         unsignedValue(prism->vertical) + " " +
                             (prism->verticalBase == "U" ? "UP" : "DOWN"));

        step = 5;
        const XmlElement& both = refraction.phoropterData;
        const bool optavist = equalsNoCase(channel_.DeviceName(), "Optavist500");
        text += std::string("BOTH") + kCrLf;
        // Both label pairs depend on whether the channel's device name equals the one compared
        // name, ignoring case. The vertex distance has no decimals, so 12 gives "    12", and a
        // distance that rounds to 0 gives an empty value.
        text += (optavist ? "HSA    : " : "CVD    : ") +
                FormatCommandValue(RequiredNumber(both, "Vertex_Dist_mm"), 6, 0, false) + kCrLf;
        text += (optavist ? "PD_G   : " : "PD_B   : ") +
                unsignedValue(RequiredNumber(both, "Pupil_Dist_mm")) + kCrLf;
        text += "BLUR   : " + signedValue(RequiredNumber(both, "Blur_Point")) + kCrLf;
        text += "VIS_S_B: " + unsignedValue(OptionalNumber(both, "VisAcuity_Without_Corr")) + kCrLf;
        text += "VIS_C_B: " + unsignedValue(OptionalNumber(both, "VisAcuity_With_Corr")) + kCrLf;

        step = 6;
        const XmlElement& header = RequiredElement(header_);
        // Patient texts pass through CommandText, so a line break in a name cannot split the line
        // or end the block early. A missing field leaves just the label.
        text += "PATNAME:" + CommandText(OptionalText(header, "PatientName")) + kCrLf;
        text += "PAT_ID :" + CommandText(OptionalText(header, "PatientID")) + kCrLf;
        text += kEtx;
        msgToDevice_ = std::move(text);
        return true;
    });
}

std::optional<MergedPrism>
InputDocument::MergeInputPrismValues(const std::optional<XmlElement>& rightPrism,
                                     const std::optional<XmlElement>& leftPrism) {
    int step = 1;
    return runTrapped(channel_.ErrorReporter(), "MergeInputPrismValues  x=", step, [&] {
        // A missing Prism_Data of either eye raises the object error inside the trapped body.
        const XmlElement& right = RequiredElement(rightPrism);
        const XmlElement& left = RequiredElement(leftPrism);
        const auto base = [](const XmlElement& prism, const char* name) {
            return upperCase(RequiredElement(prism, name).text());
        };

        // Both eyes' prisms as one prism before the right eye (base in
        // positive) and one before the left eye (base up positive).
        double horizontal = 0;
        const double rightHorizontal = RequiredNumber(right, "Horz_Prism");
        // Base letters are upper-cased first, so "o" counts as out. Any letter other than the one
        // tested takes the other sign.
        horizontal += base(right, "Horz_PrismBase") == "O" ? -rightHorizontal : rightHorizontal;
        const double leftHorizontal = RequiredNumber(left, "Horz_Prism");
        horizontal += base(left, "Horz_PrismBase") == "I" ? leftHorizontal : -leftHorizontal;

        step = 2;
        double vertical = 0;
        const double leftVertical = RequiredNumber(left, "Vert_Prism");
        vertical += base(left, "Vert_PrismBase") == "D" ? -leftVertical : leftVertical;
        const double rightVertical = RequiredNumber(right, "Vert_Prism");
        vertical += base(right, "Vert_PrismBase") == "D" ? rightVertical : -rightVertical;

        step = 3;
        MergedPrism merged;
        merged.horizontalBase = horizontal < 0 ? "O" : "I";
        merged.horizontal = horizontal < 0 ? -horizontal : horizontal;
        merged.verticalBase = vertical < 0 ? "D" : "U";
        merged.vertical = vertical < 0 ? -vertical : vertical;
        return std::make_optional(merged);
    });
}

} // namespace calvetor::capture
