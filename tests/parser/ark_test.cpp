// Autorefractor-keratometer parsers (WM-610, WM-810, RefraxPlus): which
// line fails with which step, the run-time errors their traps catch, the
// keratometry axis rule and the Refrax patient id.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calvetor {
namespace {

using ArkTest = testing::LibraryTest;

// Ends every text with a carriage return and line feed and joins them, so {"a", "b"} becomes
// "a\r\nb\r\n". That is the line ending every message in these tests uses.
std::string lines(const std::vector<std::string>& texts) {
    std::string message;
    for (const std::string& text : texts)
        message += text + "\r\n";
    return message;
}

// One parse run: the model id passed to ParseInputDataStream, the message lines, and the exact
// result text expected back.
struct Case {
    const char* model;
    std::vector<std::string> lines;
    const char* result;
};

TEST_F(ArkTest, ReportsTheFailingLineParserAndStep) {
    // km and periph are complete keratometry and peripheral keratometry lines. The last RefraxPlus
    // case and the WM-610 case after it use them whole; the cases above them break one token of a
    // similar line.
    const std::string km = "R1 7.85 R2 7.70 D1 43.00 D2 43.75 AX 175 CYL -0.75 AVE 7.78 43.37";
    const std::string periph = "S 7.90 V 7.85 I 7.95 T 7.88 H 7.75 N 7.92 ev 0.45 eh 0.50 EC 0.6";
    const std::vector<Case> cases{
        {"WM-610", {"T VD=mm"}, "Was invalid or incomplete device message ParseWM610Data() s=13"},
        {"WM-610",
         {"T VD=12", "R", "S -1.25 C -0.50"},
         "Was invalid or incomplete device message ParseWM610_ARData() s=5"},
        {"WM-610",
         {"T VD=12", "R", "Sph -1.25 C -0.50 A 90"},
         "Was invalid or incomplete device message ParseWM610Data() s=27"},
        {"WM-610",
         {"T VD=12", "R", "S -1.25 C x A 90"},
         "Was invalid or incomplete device message ParseWM610_ARData() s=41"},
        {"WM-610",
         {"T VD=12", "R", "S -1.25 C -0.50 A x"},
         "Was invalid or incomplete device message ParseWM610_ARData() s=42"},
        // Tokens after the three pairs are ignored; Refrax also takes an
        // axis label without value when it ends the line.
        {"WM-610", {"T VD=12", "R", "S -1.25 C -0.50 A 90 PPS 3.1"}, "Was OK"},
        {"RefraxPlus",
         {"T VD=12", "R", "S -1.25 C -0.50 X 9 A"},
         "Was invalid or incomplete device message ParseRefrax_ARData() s=42"},
        {"RefraxPlus",
         {"T VD=12", "R", "S -1.25 C -0.50 A x PPS"},
         "Was invalid or incomplete device message ParseRefrax_ARData() s=42"},
        {"RefraxPlus",
         {"T VD=12", "R", "S -1.25 A 90 PPS 3.1 4.2"},
         "Was invalid or incomplete device message ParseRefrax_ARData() s=6"},
        {"RefraxPlus",
         {"T VD=12", "R", "S -1.25 X -0.50 A 90"},
         "Was invalid or incomplete device message ParseRefrax_ARData() s=41"},
        {"RefraxPlus",
         {"T VD=", "R"},
         "Was invalid or incomplete device message ParseRefraxData() s=13"},
        {"WM-810",
         {"T VD=12", "R", "R1 7.85 R2 7.70 D1 43.00 D2 43.75 AX 175 CYL -0.75"},
         "Was invalid or incomplete device message ParseWM610_KMData() s=3"},
        {"WM-810",
         {"T VD=12", "R", "R1 7.85 R2 x D1 43.00 D2 43.75 AX 175 CYL -0.75 A 7 4"},
         "Was invalid or incomplete device message ParseWM610_KMData() s=41"},
        {"WM-810",
         {"T VD=12", "R", "R1 7.85 R2 7.70 D1 43.00 D2 43.75 AX 175 CYL x AVE 7.78 43.37"},
         "Was invalid or incomplete device message ParseWM610_KMData() s=45"},
        {"RefraxPlus",
         {"T VD=12", "R", "S 7.90 V 7.85 I 7.95 T 7.88 H 7.75 N 7.92 ev 0.45 eh"},
         "Was invalid or incomplete device message ParseWM610_PeriphKMData() s=3"},
        {"RefraxPlus",
         {"T VD=12", "R", "S 7.9 V 7.8 I 7.9 T 7.8 H 7.7 N 7.9 ev 0.4 eh x EC 0.6"},
         "Was invalid or incomplete device message ParseWM610_PeriphKMData() s=57"},
        {"RefraxPlus", {"T VD=12", "R", "SE -1.5", "REST 0.25", km, periph}, "Was OK"},
        {"WM-610",
         {"T VD=12", "R", km, "REST 0.25"},
         "Was invalid or incomplete device message ParseWM610Data() s=27"},
    };
    // Each case gets a fresh parser so that no record of one case reaches the next. The failure
    // output prints the last line, because the last line is what the cases mostly vary.
    for (const Case& c : cases) {
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream(c.model, lines(c.lines)), c.result)
            << c.model << " " << c.lines.back();
    }
    // Layout failures are reported through the result text only, so none of these cases may write
    // to the error log.
    EXPECT_EQ(errorLog(), "");
}

// Unlike layout failures, these inputs make the parser's own trap fire. The result then reads
// "unexpected error" with a bare number instead of "s=".
TEST_F(ArkTest, TrapsRunTimeErrorsOfTheLineWalk) {
    const std::vector<Case> cases{
        // Data before any eye line reaches a per-eye setter without an eye.
        {"WM-610",
         {"T VD=12", "S -1.25 C -0.50 A 90"},
         "Was unexpected error while parsing ParseWM610_ARData() 30"},
        {"RefraxPlus",
         {"T VD=12", "R1 7.85 R2 7.70 D1 43.00 D2 43.75 AX 175 CYL -0.75 AVE 7.78 43.37"},
         "Was unexpected error while parsing ParseWM610_KMData() 35"},
        {"WM-810",
         {"T VD=12", "R", "S -1.25 C -0.50 A 90", "PD="},
         "Was unexpected error while parsing ParseWM610Data() 27"},
    };
    // Each case again gets a fresh parser. The log is read only after all three runs, so it holds
    // the entries of all of them.
    for (const Case& c : cases) {
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream(c.model, lines(c.lines)), c.result);
    }
    // Each trapped run must leave a log entry naming the same routine and number as its result
    // text. The first marker also pins the error number and spacing that follow on the next log
    // line.
    const std::string log = errorLog();
    for (const char* marker :
         {" Error in: ParseWM610_ARData=30\r\n      Error Num=9  ",
          " Error in: ParseWM610_KMData=35\r\n", " Error in: ParseWM610Data=27\r\n"})
        EXPECT_NE(log.find(marker), std::string::npos) << marker;
}

TEST_F(ArkTest, OverlongMessageFailsInTheTrap) {
    clsCalvetor parser;
    // A valid header and eye line followed by one very long blank line. Both models fail inside
    // their trap with number 1 rather than with a layout message.
    const std::string message = lines({"T VD=12", "R", std::string(32767, ' ')});
    EXPECT_EQ(parser.ParseInputDataStream("WM-610", message),
              "Was unexpected error while parsing ParseWM610Data() 1");
    // The same parser object is reused here. The second call's result is checked just as it would
    // be for a new object.
    EXPECT_EQ(parser.ParseInputDataStream("RefraxPlus", message),
              "Was unexpected error while parsing ParseRefraxData() 1");
}

TEST_F(ArkTest, CylinderSignTellsWhetherTheAxisIsSteepOrFlat) {
    struct AxisCase {
        const char* cylinder;
        const char* flat;
        const char* steep;
    };
    // With a negative cylinder, the AX value 175 is the flat axis and the steep axis is written as
    // 085. A zero or positive cylinder swaps the two, so a zero cylinder counts as positive.
    for (const AxisCase& c : {AxisCase{"-0.75", "175", "085"}, AxisCase{"0.50", "085", "175"},
                              AxisCase{"0.00", "085", "175"}}) {
        clsCalvetor parser;
        const std::string km = std::string("R1 7.85 R2 7.70 D1 43.00 D2 43.75 AX 175 CYL ") +
                               c.cylinder + " AVE 7.78 43.37";
        // The "L " prefix puts the keratometry line on the left eye, which is why every value is
        // read with leftOS.
        ASSERT_EQ(parser.ParseInputDataStream("WM-610", lines({"T VD=12", "L " + km})), "Was OK");
        const clsKMData& record = *parser.mobjKMDataObject;
        EXPECT_EQ(record.text(clsKMData::KM_FlatAXIS, leftOS), c.flat) << c.cylinder;
        EXPECT_EQ(record.text(clsKMData::KM_SteepAXIS, leftOS), c.steep) << c.cylinder;
        EXPECT_EQ(record.text(clsKMData::KM_CYL, leftOS), c.cylinder);
    }
}

TEST_F(ArkTest, RefraxPatientIdStandsBetweenHeaderAndVertexLabel) {
    clsCalvetor parser;
    // A byte in front of the header must not leak into the patient id.
    ASSERT_EQ(parser.ParseInputDataStream("RefraxPlus", lines({"\x01T N  A-17 VD 12.00 mm"})),
              "Was OK");
    // "A-17" is taken from between the header's "T N" and the "VD" label. The vertex distance is
    // kept as written, "12.00", not as a converted number.
    EXPECT_EQ(parser.PatientID(), "A-17");
    EXPECT_EQ(parser.mobjARDataObject->text(clsARData::VertexDist, -1), "12.00");

    // The same parser held "A-17" before. A header without an id must clear it, not keep the old
    // one.
    ASSERT_EQ(parser.ParseInputDataStream("RefraxPlus", lines({"T VD 12.00 mm"})), "Was OK");
    EXPECT_EQ(parser.PatientID(), "");

    // The WM models read the same header but keep no patient id.
    ASSERT_EQ(parser.ParseInputDataStream("WM-610", lines({"T N 0815 VD=11.5"})), "Was OK");
    EXPECT_EQ(parser.PatientID(), "");
    EXPECT_EQ(parser.mobjARDataObject->text(clsARData::VertexDist, -1), "11.5");
}

} // namespace
} // namespace calvetor
