// The command text of the refractor heads and of DioptrixQrx.
#include "support/emr_document_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testing;

using AutoPhorCommandTest = InputDocumentTest;

// Each of these three helpers joins its eye's constant and the path as they are, so a case names
// an element once and picks the eye by the helper it calls.
std::string right(const char* path) {
    return std::string(kRightEye) + path;
}
std::string left(const char* path) {
    return std::string(kLeftEye) + path;
}
std::string both(const char* path) {
    return std::string(kBothEyes) + path;
}

// The standard document's whole command is STX, then lines ending in CRLF, then ETX. COMP500, DATA
// and the upper-cased SourceID come first, then the RIGHT, LEFT and BOTH blocks. Each label is
// padded to seven characters before the colon. Dioptres come from FormatCommandValue as sign,
// blank and number in six columns. The near sphere is the far sphere plus the add: on the right,
// -1.25 + 2.00 = +0.75. The patient's name and id close the block as plain text.
TEST_F(AutoPhorCommandTest, TheStandardDocumentGivesTheFramedLabelledBlock) {
    EXPECT_EQ(translate(StandardDocument()), "\x02"
                                             "COMP500\r\n"
                                             "DATA\r\n"
                                             "CO\r\n"
                                             "RIGHT\r\n"
                                             "SPH_F_R: - 1.25\r\n"
                                             "SPH_N_R: + 0.75\r\n"
                                             "CYL_R  : - 0.50\r\n"
                                             "AXIS_R :     90\r\n"
                                             "PRISM_R:   1.00 OUT\r\n"
                                             "ACC_R  : + 1.50\r\n"
                                             "VIS_S_R:   0.50\r\n"
                                             "VIS_C_R:   1.00\r\n"
                                             "PD_R   :  31.50\r\n"
                                             "LEFT\r\n"
                                             "SPH_F_L: + 0.75\r\n"
                                             "SPH_N_L: + 3.00\r\n"
                                             "CYL_L  : - 1.00\r\n"
                                             "AXIS_L :    175\r\n"
                                             "PRISM_L:   1.25 UP\r\n"
                                             "ACC_L  : + 1.25\r\n"
                                             "VIS_S_L:   0.40\r\n"
                                             "VIS_C_L:   0.80\r\n"
                                             "PD_L   :  32.00\r\n"
                                             "BOTH\r\n"
                                             "CVD    :     12\r\n"
                                             "PD_B   :  63.50\r\n"
                                             "BLUR   : - 1.50\r\n"
                                             "VIS_S_B:   0.60\r\n"
                                             "VIS_C_B:   1.20\r\n"
                                             "PATNAME:Doe, Jane\r\n"
                                             "PAT_ID :12345\r\n"
                                             "\x03");
    // A successful translation shows nothing to the user.
    EXPECT_TRUE(prompt_.shown.empty());
}

// One row: the values are set, in order, into a fresh standard document, and the line starting
// with label is then compared whole with line.
struct LineCase {
    const char* what;
    std::vector<std::pair<std::string, const char*>> values; // element path, text
    const char* label;
    const char* line;
};

// 'plan' still reads as plano, so the right near sphere is just the add: 0 + 2.00 = +2.00. '-1,75'
// stops at the comma and gives -1.00. Sphere -2.00 with add 2.50 gives +0.50, and left -2.25 with
// its 2.25 add gives 0.00. An axis of 180, 0 or empty prints 0, but a zero vertex distance leaves
// the value empty. In the name, the newline and the tab each become one space.
TEST_F(AutoPhorCommandTest, ValuesBecomeTheirLines) {
    // Zero prints with a blank sign column whatever sign it was written with, as '+0.00' shows.
    const LineCase cases[] = {
        {"plano", {{right("Correction_Data/Sphere"), "Plano"}}, "SPH_F_R", "SPH_F_R:   0.00"},
        {"plano in capitals",
         {{right("Correction_Data/Sphere"), "PLANO"}},
         "SPH_F_R",
         "SPH_F_R:   0.00"},
        {"plano adds", {{right("Correction_Data/Sphere"), "plan"}}, "SPH_N_R", "SPH_N_R: + 2.00"},
        {"sphere as cylinder",
         {{right("Correction_Data/Cylinder"), "Sphere"}},
         "CYL_R",
         "CYL_R  :   0.00"},
        {"sph in lower case",
         {{left("Correction_Data/Cylinder"), "sph."}},
         "CYL_L",
         "CYL_L  :   0.00"},
        {"signs and zero",
         {{right("Correction_Data/Sphere"), "+0.00"}},
         "SPH_F_R",
         "SPH_F_R:   0.00"},
        {"leading number",
         {{right("Correction_Data/Sphere"), " +2.5 D"}},
         "SPH_F_R",
         "SPH_F_R: + 2.50"},
        {"comma", {{right("Correction_Data/Sphere"), "-1,75"}}, "SPH_F_R", "SPH_F_R: - 1.00"},
        {"near sphere",
         {{right("Correction_Data/Sphere"), "-2.00"}, {right("Add_Diop"), "2.50"}},
         "SPH_N_R",
         "SPH_N_R: + 0.50"},
        {"near sphere zero",
         {{left("Correction_Data/Sphere"), "-2.25"}},
         "SPH_N_L",
         "SPH_N_L:   0.00"},
        {"axis 180", {{right("Correction_Data/Axis"), "180"}}, "AXIS_R", "AXIS_R :      0"},
        {"axis 0", {{left("Correction_Data/Axis"), "0"}}, "AXIS_L", "AXIS_L :      0"},
        {"axis empty", {{left("Correction_Data/Axis"), ""}}, "AXIS_L", "AXIS_L :      0"},
        {"vertex 0", {{both("Vertex_Dist_mm"), "0"}}, "CVD", "CVD    : "},
        {"blur positive", {{both("Blur_Point"), "2"}}, "BLUR", "BLUR   : + 2.00"},
        {"name with a line break",
         {{"Header/PatientName", "Doe,\n\tJane"}},
         "PATNAME",
         "PATNAME:Doe,  Jane"},
        {"empty id", {{"Header/PatientID", ""}}, "PAT_ID", "PAT_ID :"},
    };
    // Each case starts from its own standard document, so one case's change never reaches the
    // next.
    for (const LineCase& c : cases) {
        XmlNode document = StandardDocument();
        for (const auto& [path, text] : c.values)
            document.set(path, text);
        EXPECT_EQ(lineStartingWith(translate(document), c.label), c.line) << c.what;
    }
}

// Visual acuity for all three blocks and the patient's name and id are optional. Without them the
// acuity lines read 0.00 and the name and id lines keep only their labels, while the command is
// still built and closed.
TEST_F(AutoPhorCommandTest, MissingOptionalElementsGiveZeroOrEmptyValues) {
    XmlNode document = StandardDocument();
    for (const char* eye : {kRightEye, kLeftEye, kBothEyes}) {
        document.remove(std::string(eye) + "VisAcuity_Without_Corr");
        document.remove(std::string(eye) + "VisAcuity_With_Corr");
    }
    document.remove("Header/PatientName");
    document.remove("Header/PatientID");
    const std::string text = translate(document);
    for (const char* label : {"VIS_S_R", "VIS_C_R", "VIS_S_L", "VIS_C_L"})
        EXPECT_EQ(lineStartingWith(text, label), label + std::string(":   0.00"));
    EXPECT_EQ(lineStartingWith(text, "VIS_S_B"), "VIS_S_B:   0.00");
    EXPECT_EQ(lineStartingWith(text, "VIS_C_B"), "VIS_C_B:   0.00");
    // The two bare lines stay last, directly before ETX, so the block's order holds when both
    // values are missing.
    EXPECT_THAT(text, HasSubstr("\r\nPATNAME:\r\nPAT_ID :\r\n\x03"));
}

// The order's patient, for the DICOM objects of the instrument's next
// messages.
TEST_F(AutoPhorCommandTest, TheDocumentNamesItsPatientTrimmedOrNone) {
    // Spaces around both values are trimmed, and the caret inside the name is kept.
    XmlNode document = StandardDocument();
    document.set("Header/PatientID", "  P-1001 ");
    document.set("Header/PatientName", " Doe^Jane");
    // The patient can be read after the load alone, before any translation.
    ASSERT_TRUE(load(document));
    EXPECT_EQ(input_.patient(), (OrderPatient{"P-1001", "Doe^Jane"}));

    // Loading again replaces the patient: with neither element the result is an empty
    // OrderPatient, not the one loaded before.
    document.remove("Header/PatientID");
    document.remove("Header/PatientName");
    ASSERT_TRUE(load(document));
    EXPECT_EQ(input_.patient(), OrderPatient{});
}

// The channel's device name picks the labels of the BOTH block. An Optavist500 channel writes HSA
// and PD_G where the other two models write CVD and PD_B, with the same values.
TEST_F(AutoPhorCommandTest, OptavistWritesItsOwnBinocularLabels) {
    const std::pair<const char*, const char*> labels[] = {
        {"Optavist500", "HSA    :     12\r\nPD_G   :  63.50\r\n"},
        {"AutoDioptrixMS", "CVD    :     12\r\nPD_B   :  63.50\r\n"},
        {"DioptrixQrx", "CVD    :     12\r\nPD_B   :  63.50\r\n"},
    };
    for (const auto& [model, lines] : labels) {
        channel_.deviceName = model;
        EXPECT_THAT(translate(StandardDocument()), HasSubstr(std::string("BOTH\r\n") + lines))
            << model;
    }
}

// The amounts and bases of both eyes' horizontal and vertical prism, then the PRISM_R and PRISM_L
// lines expected from them.
struct PrismCase {
    const char *rightHorizontal, *rightHorizontalBase, *leftHorizontal, *leftHorizontalBase;
    const char *rightVertical, *rightVerticalBase, *leftVertical, *leftVerticalBase;
    const char *rightLine, *leftLine;
};

// PRISM_R carries the merged horizontal prism and PRISM_L the merged vertical one. Horizontal
// amounts of both eyes add up by base, out against in: 2 out right with 1 in left gives 1.00 OUT,
// and 1 in plus 2 in gives 3.00 IN. A right base up counts as a left base down, so right 1 up
// against left 0.5 up gives 0.50 DOWN. Bases are read in any letter case, and a net zero prints as
// IN and UP.
TEST_F(AutoPhorCommandTest, ThePrismsOfBothEyesAreMergedIntoOneOfEachDirection) {
    const PrismCase cases[] = {
        {"2", "O", "1", "I", "0", "U", "0", "U", "PRISM_R:   1.00 OUT", "PRISM_L:   0.00 UP"},
        {"0", "I", "0", "I", "1", "D", "0", "U", "PRISM_R:   0.00 IN", "PRISM_L:   1.00 UP"},
        {"1", "I", "2", "I", "1", "U", "0.5", "U", "PRISM_R:   3.00 IN", "PRISM_L:   0.50 DOWN"},
        {"1", "o", "1.5", "o", "0", "u", "2", "d", "PRISM_R:   2.50 OUT", "PRISM_L:   2.00 DOWN"},
        // A base that is neither letter counts as the eye's other base.
        {"1", "X", "1", "X", "1", "X", "1", "X", "PRISM_R:   0.00 IN", "PRISM_L:   0.00 UP"},
        {"", "", "", "", "", "", "", "", "PRISM_R:   0.00 IN", "PRISM_L:   0.00 UP"},
    };
    for (const PrismCase& c : cases) {
        XmlNode document = StandardDocument();
        document.set(right("Prism_Data/Horz_Prism"), c.rightHorizontal);
        document.set(right("Prism_Data/Horz_PrismBase"), c.rightHorizontalBase);
        document.set(left("Prism_Data/Horz_Prism"), c.leftHorizontal);
        document.set(left("Prism_Data/Horz_PrismBase"), c.leftHorizontalBase);
        document.set(right("Prism_Data/Vert_Prism"), c.rightVertical);
        document.set(right("Prism_Data/Vert_PrismBase"), c.rightVerticalBase);
        document.set(left("Prism_Data/Vert_Prism"), c.leftVertical);
        document.set(left("Prism_Data/Vert_PrismBase"), c.leftVerticalBase);
        const std::string text = translate(document);
        EXPECT_EQ(lineStartingWith(text, "PRISM_R"), c.rightLine) << c.rightLine;
        EXPECT_EQ(lineStartingWith(text, "PRISM_L"), c.leftLine) << c.leftLine;
    }
}

// Removing one prism element, or a whole eye's Prism_Data, gives two reports in order. The first
// is error 91 from MergeInputPrismValues, then the prism-data error from
// ProcessAutoPhorInputXMLFile, and no command is built.
TEST_F(AutoPhorCommandTest, AMissingPrismElementIsReportedTwice) {
    for (const std::string& path : {right("Prism_Data/Vert_PrismBase"), left("Prism_Data")}) {
        XmlNode document = StandardDocument();
        document.remove(path);
        const std::vector<std::string> shown = failures(document);
        EXPECT_THAT(shown,
                    ElementsAre(AllOf(StartsWith("Error Num=91\r\n"),
                                      HasSubstr("MergeInputPrismValues  x=")),
                                StartsWith("Error Num=80040208\r\n"
                                           "Failed to process XML Document prism data.\r\n"
                                           "ProcessAutoPhorInputXMLFile(AutoDioptrixMS)  x=2")))
            << path;
        EXPECT_EQ(input_.MsgToDevice(), "");
    }
}

// Each of these elements, or its Correction_Data parent, is required. Removing one gives a single
// error 91 report with the service advice and no command, unlike the two reports of a missing
// prism element.
TEST_F(AutoPhorCommandTest, AMissingRequiredElementFailsTheTranslation) {
    const std::string required[] = {right("Correction_Data/Sphere"),
                                    right("Correction_Data"),
                                    left("Correction_Data/Cylinder"),
                                    left("Correction_Data/Axis"),
                                    right("Add_Diop"),
                                    left("Accomm_Range"),
                                    right("Pupil_Dist_mm"),
                                    both("Vertex_Dist_mm"),
                                    both("Pupil_Dist_mm"),
                                    both("Blur_Point")};
    for (const std::string& path : required) {
        XmlNode document = StandardDocument();
        document.remove(path);
        EXPECT_THAT(failures(document),
                    ElementsAre(AllOf(StartsWith("Error Num=91\r\nObject variable or With block "
                                                 "variable not set"),
                                      HasSubstr("ProcessAutoPhorInputXMLFile(AutoDioptrixMS)  x="),
                                      HasSubstr("Please contact your Calvetor Service"))))
            << path;
        // The failed translation leaves no partial command behind.
        EXPECT_EQ(input_.MsgToDevice(), "") << path;
    }
}

} // namespace
} // namespace calvetor::capture
