// The command text of the Visiquant acuity and refraction system.
#include "support/emr_document_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>
#include <sstream>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace testing;

class VisiquantCommandTest : public InputDocumentTest {
  protected:
    // Setting the device name is what picks the Visiquant translation: the last test shows that
    // another name gives another command format for the same document.
    VisiquantCommandTest() { channel_.deviceName = "Visiquant"; }

    // Every test starts from the full standard document, and only the source ID changes; that ID
    // picks the mode line and which groups of lines follow.
    static XmlNode documentFrom(const char* sourceId) {
        XmlNode document = StandardDocument();
        document.set("Header/SourceID", sourceId);
        return document;
    }
};

// The text up to "@", then its checksum: the byte codes added up here, on
// their own, and written in upper-case hexadecimal.
std::string withChecksum(const std::string& text) {
    // The "@" is counted in the sum. For example, "A" gives "A@" with 65 + 64 = 129, which is
    // written as "81", so the result is "A@81\r\n".
    const std::string summed = text + "@";
    const int sum = std::accumulate(summed.begin(), summed.end(), 0, [](int total, char c) {
        // The cast stops bytes above 127 from being added as negative numbers where char is
        // signed.
        return total + static_cast<unsigned char>(c);
    });
    std::ostringstream hexadecimal;
    // There is no fill or width, so the checksum has as many digits as the sum needs, with no
    // leading zeros.
    hexadecimal << std::uppercase << std::hex << sum;
    return summed + hexadecimal.str() + "\r\n";
}

// The lines of a command text between the header and the end mark.
std::vector<std::string> bodyLines(const std::string& text) {
    std::vector<std::string> lines;
    // The first line is the "*" header, so collecting starts just past its line break.
    std::size_t start = text.find("\r\n") + 2;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        // The "$" line ends the body, so it and the checksum after it are never collected.
        if (text.compare(start, end - start, "$") == 0) break;
        lines.push_back(text.substr(start, end - start));
    }
    return lines;
}

TEST_F(VisiquantCommandTest, CorrectionFromTheCompleteDocumentGivesEveryLine) {
    EXPECT_EQ(translate(documentFrom("CO")),
              withChecksum("* Calvetor Visiquant   12345 2025/03/04\r\n"
                           "#PC\r\n"
                           "# R - 1.25 - 0.50  90          \r\n"
                           "# L + 0.75 - 1.00 175          \r\n"
                           "#AR + 2.00       \r\n"
                           "#AL + 2.25       \r\n"
                           "#PR O 2.00 D 1.00\r\n"
                           "#PL I 1.00 U 0.25\r\n"
                           "#Pr I 3.00 U 0.50\r\n"
                           "#Pl O 2.00 D 0.75\r\n"
                           "#pB 63.5          \r\n"
                           "#pb 63.5          \r\n"
                           "$\r\n"));
    // A complete document translates without asking the user anything.
    EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(VisiquantCommandTest, TheSourceChoosesTheModeAndItsLines) {
    EXPECT_THAT(bodyLines(translate(documentFrom("AR"))),
                ElementsAre("#RM", "# R - 1.25 - 0.50  90          ",
                            "# L + 0.75 - 1.00 175          ", "#pB 63.5          ",
                            "#pb 63.5          "));
    // The source ID is matched regardless of case: "lm" picks the LM mode. LM writes adds and far
    // prisms but no near prisms and only the "#pB" distance line.
    EXPECT_THAT(bodyLines(translate(documentFrom("lm"))),
                ElementsAre("#LM", "# R - 1.25 - 0.50  90          ",
                            "# L + 0.75 - 1.00 175          ", "#AR + 2.00       ",
                            "#AL + 2.25       ", "#PR O 2.00 D 1.00", "#PL I 1.00 U 0.25",
                            "#pB 63.5          "));
}

TEST_F(VisiquantCommandTest, ElementsTheModeDoesNotUseMayBeMissing) {
    // AR uses only the refraction and distance lines, so its document loses the add and all three
    // prism elements of both eyes and still translates.
    XmlNode document = documentFrom("AR");
    for (const char* eye : {kRightEye, kLeftEye}) {
        document.remove(std::string(eye) + "Add_Diop");
        document.remove(std::string(eye) + "Prism_Data");
        document.remove(std::string(eye) + "Prism_Data_Near");
    }
    EXPECT_THAT(translate(document), StartsWith("* Calvetor"));

    document = documentFrom("LM");
    document.remove(std::string(kRightEye) + "Prism_Data_Near");
    EXPECT_THAT(translate(document), StartsWith("* Calvetor"));
}

// Near prisms are written right eye first. A missing left pair drops only "#Pl", but a missing
// right pair drops both near lines, so "#PL" runs straight into "#pB".
TEST_F(VisiquantCommandTest, NearPrismLinesStopAtTheFirstEyeWithoutThem) {
    XmlNode document = documentFrom("CO");
    document.remove(std::string(kLeftEye) + "Prism_Data_Near");
    std::string text = translate(document);
    EXPECT_THAT(text, HasSubstr("#Pr I 3.00 U 0.50\r\n#pB"));

    document = documentFrom("CO");
    document.remove(std::string(kRightEye) + "Prism_Data_Near");
    text = translate(document);
    EXPECT_THAT(text, HasSubstr("#PL I 1.00 U 0.25\r\n#pB"));
}

TEST_F(VisiquantCommandTest, FieldsTakeTheirFixedWidths) {
    struct Case {
        std::vector<std::pair<std::string, const char*>> values;
        const char* label;
        const char* line;
    };
    const std::string right = kRightEye;
    const std::string left = kLeftEye;
    const Case cases[] = {
        {{{right + "Correction_Data/Sphere", "Plano"}, {right + "Correction_Data/Cylinder", "SPH"}},
         "# R",
         "# R   0.00   0.00  90          "},
        {{{right + "Correction_Data/Axis", "180"}}, "# R", "# R - 1.25 - 0.50   0          "},
        {{{left + "Correction_Data/Axis", "0"}}, "# L", "# L + 0.75 - 1.00   0          "},
        {{{right + "Add_Diop", "0"}}, "#AR", "#AR   0.00       "},
        // Empty bases: in for the right eye, out for the left, up for both.
        {{{right + "Prism_Data/Horz_PrismBase", ""}, {right + "Prism_Data/Vert_PrismBase", ""}},
         "#PR",
         "#PR I 2.00 U 1.00"},
        {{{left + "Prism_Data/Horz_PrismBase", ""}, {left + "Prism_Data/Vert_PrismBase", ""}},
         "#PL",
         "#PL O 1.00 U 0.25"},
        // Bases as the document writes them.
        {{{left + "Prism_Data/Horz_PrismBase", "i"}, {left + "Prism_Data/Vert_PrismBase", "d"}},
         "#PL",
         "#PL i 1.00 d 0.25"},
        {{{left + "Prism_Data_Near/Horz_Prism", "12.345"}}, "#Pl", "#Pl O12.35 D 0.75"},
        {{{std::string(kBothEyes) + "Pupil_Dist_mm", "7"}}, "#pB", "#pB  7.0          "},
        {{{std::string(kBothEyes) + "Pupil_Dist_mm", ""}}, "#pb", "#pb  0.0          "},
    };
    for (const Case& c : cases) {
        // Each case starts again from a fresh document, so a change made for one case never
        // reaches the next.
        XmlNode document = documentFrom("CO");
        for (const auto& [path, text] : c.values)
            document.set(path, text);
        // Streaming the expected line names the failing case in the test output.
        EXPECT_EQ(lineStartingWith(translate(document), c.label), c.line) << c.line;
    }
}

TEST_F(VisiquantCommandTest, OnlyAFiveCharacterPatientIdReplacesTheZeros) {
    const std::pair<const char*, const char*> cases[] = {
        {"1234", "* Calvetor Visiquant   00000 2025/03/04"},
        {"12345", "* Calvetor Visiquant   12345 2025/03/04"},
        {"AB-9z", "* Calvetor Visiquant   AB-9z 2025/03/04"},
        {"123456", "* Calvetor Visiquant   00000 2025/03/04"},
        {"", "* Calvetor Visiquant   00000 2025/03/04"},
    };
    // Only the date is printed: 23:59:59 adds nothing, and the second date shows that the month
    // and day are written as two digits.
    channel_.today = {2025, 3, 4, 23, 59, 59};
    for (const auto& [id, header] : cases) {
        // The ID must be exactly five characters and may hold any characters. Four, six or none
        // leave "00000", and so does a missing element, as the case below shows.
        XmlNode document = documentFrom("AR");
        document.set("Header/PatientID", id);
        EXPECT_EQ(lineStartingWith(translate(document), "*"), header) << id;
    }
    XmlNode document = documentFrom("AR");
    document.remove("Header/PatientID");
    channel_.today = {2026, 12, 31, 0, 0, 0};
    EXPECT_EQ(lineStartingWith(translate(document), "*"),
              "* Calvetor Visiquant   00000 2026/12/31");
}

TEST_F(VisiquantCommandTest, TheChecksumCoversStarToAtButNotItsOwnDigits) {
    const std::string text = translate(documentFrom("AR"));
    const std::size_t at = text.rfind('@');
    ASSERT_NE(at, std::string::npos);
    // Rebuilding the text up to its last "@" reproduces it byte for byte, so the digits and the
    // closing line break are outside the sum.
    EXPECT_EQ(text, withChecksum(text.substr(0, at)));
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST_F(VisiquantCommandTest, ASumBeyondSixteenBitsFailsTheTranslation) {
    XmlNode document = documentFrom("LM");
    // The 400 "O" bytes alone add 400 × 79 = 31600 to the sum.
    document.set(std::string(kLeftEye) + "Prism_Data/Horz_PrismBase", std::string(400, 'O'));
    EXPECT_THAT(failures(document),
                ElementsAre(AllOf(StartsWith("Error Num=6\r\nOverflow.\r\n"),
                                  HasSubstr("ProcessVisiquantInputXMLFile(Visiquant)  x=9"))));
    // A failed translation leaves nothing to send to the device.
    EXPECT_EQ(input_.MsgToDevice(), "");
}

TEST_F(VisiquantCommandTest, AMissingRequiredElementFailsTheTranslation) {
    struct Case {
        const char* sourceId;
        std::string path;
    };
    const std::string right = kRightEye;
    const std::string left = kLeftEye;
    // Which elements are required depends on the mode. LM needs the add and far prisms, and CO
    // also needs the near prisms.
    const Case cases[] = {
        {"AR", right + "Correction_Data/Sphere"},
        {"AR", left + "Correction_Data/Cylinder"},
        {"AR", left + "Correction_Data/Axis"},
        {"AR", std::string(kBothEyes) + "Pupil_Dist_mm"},
        {"LM", left + "Add_Diop"},
        {"LM", right + "Prism_Data"},
        {"CO", left + "Prism_Data/Vert_Prism"},
        {"CO", right + "Prism_Data_Near/Horz_PrismBase"},
    };
    for (const Case& c : cases) {
        XmlNode document = documentFrom(c.sourceId);
        document.remove(c.path);
        EXPECT_THAT(failures(document),
                    ElementsAre(AllOf(StartsWith("Error Num=91\r\n"),
                                      HasSubstr("ProcessVisiquantInputXMLFile(Visiquant)  x="))))
            << c.path;
        EXPECT_EQ(input_.MsgToDevice(), "") << c.path;
    }
}

TEST_F(VisiquantCommandTest, OnlyTheExactModelIdChoosesThisTranslation) {
    EXPECT_THAT(translate(documentFrom("AR")), StartsWith("* Calvetor Visiquant"));
    channel_.deviceName = "AutoDioptrixMS";
    // The literal is split so that "C" is not read as a third hexadecimal digit of the escape.
    EXPECT_THAT(translate(documentFrom("AR")), StartsWith("\x02"
                                                          "COMP500"));
}

} // namespace
} // namespace calvetor::capture
