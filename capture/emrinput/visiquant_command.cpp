// The command text of the Visiquant acuity and refraction system: fixed-width
// lines from "*" to "$", then "@" and a checksum of everything before it.
#include "app/reporter.hpp"
#include "app/trap.hpp"
#include "emrinput/command_value.hpp"
#include "emrinput/document_values.hpp"
#include "emrinput/input_document.hpp"
#include "emrinput/visiquant_checksum.hpp"

#include <cstdio>

namespace calvetor::capture {
namespace {

constexpr const char* kCrLf = "\r\n";
// Blank padding that completes the fixed-width distance, addition and pupil lines.
const std::string kTenBlanks(10, ' ');
const std::string kSevenBlanks(7, ' ');

std::string headerLine(const std::string& patientId, const LocalDateTime& today) {
    char date[32];
    std::snprintf(date, sizeof date, "%04d/%02d/%02d", today.year, today.month, today.day);
    // Any patient id not exactly five characters long is replaced, for example "1234" becomes
    // "00000".
    const std::string id = patientId.size() == 5 ? patientId : "00000";
    return "* Calvetor Visiquant   " + id + " " + date + kCrLf;
}

// AR maps to RM and CO maps to PC. LM stays LM, the only other source beginTranslation lets
// through.
std::string modeOf(const std::string& sourceId) {
    if (sourceId == "AR") return "RM";
    if (sourceId == "CO") return "PC";
    return sourceId;
}

// One line per eye: sphere, cylinder and axis, then ten blanks.
std::string distanceLine(const XmlElement& eye, char side) {
    return std::string("# ") + side + " " + FormatCommandValue(SphereOf(eye), 6, 2, true) + " " +
           FormatCommandValue(CylinderOf(eye), 6, 2, true) + " " + FormatAxisValue(AxisOf(eye), 3) +
           kTenBlanks + kCrLf;
}

std::string additionLine(const XmlElement& eye, char side) {
    return std::string("#A") + side + " " +
           FormatCommandValue(RequiredNumber(eye, "Add_Diop"), 6, 2, true) + kSevenBlanks + kCrLf;
}

// The prism of one eye: each base as the document writes it, an empty base
// being the eye's base in (horizontal) and base up (vertical).
std::string prismLine(const std::string& tag, const XmlElement& prism, bool rightEye) {
    std::string horizontalBase = CommandText(RequiredElement(prism, "Horz_PrismBase").text());
    if (horizontalBase.empty()) horizontalBase = rightEye ? "I" : "O";
    std::string verticalBase = CommandText(RequiredElement(prism, "Vert_PrismBase").text());
    if (verticalBase.empty()) verticalBase = "U";
    return tag + " " + horizontalBase +
           FormatCommandValue(RequiredNumber(prism, "Horz_Prism"), 5, 2, false) + " " +
           verticalBase + FormatCommandValue(RequiredNumber(prism, "Vert_Prism"), 5, 2, false) +
           kCrLf;
}

} // namespace

// The text is built locally and stored only at the end, so a failure at any step leaves the
// MsgToDevice that beginTranslation cleared.
bool InputDocument::ProcessVisiquantInputXMLFile() {
    const auto trapName = [this] {
        return "ProcessVisiquantInputXMLFile(" + channel_.DeviceName() + ")  x=";
    };
    int step = 1;
    return runTrapped(channel_.ErrorReporter(), trapName, step, keepFailure(), [&] {
        const RefractionElements refraction = beginTranslation();
        const XmlElement& right = refraction.rightEye;
        const XmlElement& left = refraction.leftEye;

        step = 2;
        std::string text = headerLine(
            CommandText(OptionalText(RequiredElement(header_), "PatientID")), channel_.Now());
        step = 3;
        const std::string mode = modeOf(refraction.sourceId);
        text += "#" + mode + kCrLf;

        step = 4;
        text += distanceLine(right, 'R') + distanceLine(left, 'L');

        step = 5;
        // RM writes distance lines only. LM and PC add both additions and both distance prisms,
        // whose elements must then be present.
        if (mode != "RM") {
            text += additionLine(right, 'R') + additionLine(left, 'L');
            text += prismLine("#PR", RequiredElement(right.child("Prism_Data")), true);
            text += prismLine("#PL", RequiredElement(left.child("Prism_Data")), false);
        }

        step = 6;
        // Near prisms are written only in PC. The left near prism is written only when the right
        // one exists, so an absent right near prism means neither is written.
        if (mode == "PC") {
            if (const std::optional<XmlElement> rightNear = right.child("Prism_Data_Near")) {
                text += prismLine("#Pr", *rightNear, true);
                if (const std::optional<XmlElement> leftNear = left.child("Prism_Data_Near"))
                    text += prismLine("#Pl", *leftNear, false);
            }
        }

        step = 7;
        // One formatted pupil distance is written as #pB and, in every mode but LM, again as #pb.
        const std::string pupilDistance =
            FormatCommandValue(RequiredNumber(refraction.phoropterData, "Pupil_Dist_mm"), 4, 1,
                               false) +
            kTenBlanks + kCrLf;
        text += "#pB " + pupilDistance;
        if (mode != "LM") text += "#pb " + pupilDistance;

        step = 8;
        text += std::string("$") + kCrLf;

        step = 9;
        // '@' is appended before the checksum is taken, so the sum covers every byte from '*'
        // through '@'.
        text += "@";
        text += VisiquantChecksum(text) + kCrLf;
        msgToDevice_ = std::move(text);
        return true;
    });
}

} // namespace calvetor::capture
