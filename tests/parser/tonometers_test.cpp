// Tonometer parsers: the rules that read best as tables of cases. Whole
// reports of every model are in the corpus.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

namespace calvetor {
namespace {

using TonometerTest = testing::LibraryTest;

// Prefix of every layout failure: each failing case appends the procedure that stopped and its
// "s=" stage marker, as in kInvalid + "ParseTQ415Data() s=47".
const std::string kInvalid = "Was invalid or incomplete device message ";

// Reads the value one setter stored for one eye in the parser's IOP record as text. An empty
// string means that eye got no value for that setter.
std::string iopText(const clsCalvetor& parser, clsIOPData::Setter setter, EyeSide eye) {
    return parser.mobjIOPDataObject->text(setter, eye);
}

// The heading ends on "(OD)", so every values line below lands on the right eye and is cut into
// the four fixed columns named in the Case comment.
TEST_F(TonometerTest, CbaK2CutsFixedColumnsAfterTheEyeWord) {
    const std::string heading = "CBA K2\r      IOPcc    CH  IOPg    WS\r(OD)";
    struct Case {
        std::string values; // columns 1-7, 8-13, 14-19, 20-25
        std::string result;
        // iop is the general reading the parser derives from the columns, not a column of its own.
        std::string iopcc, ch, iopg, wfScore, iop;
    };
    // The first six lines parse: dashes leave a column empty, and labels or trailing text around
    // the numbers are tolerated. In the third line, with IOPcc blank, IOP falls back to IOPg
    // (15.9). The last three fail and store nothing: a line one character short of column 25
    // (s=40), a blank WS column (s=19), and IOPcc, CH and IOPg all dashed (s=20).
    const Case cases[] = {
        {"   17.2   9.8  15.9   7.5", "Was OK", "17.2", "9.8", "15.9", "7.5", "17.2"},
        {"17.2   9.8   15.9   7.5  ", "Was OK", "17.2", "9.8", "15.9", "7.5", "17.2"},
        {"    ---   9.8  15.9   7.5", "Was OK", "", "9.8", "15.9", "7.5", "15.9"},
        {"   17.2  ----  ----   7.5", "Was OK", "17.2", "", "", "7.5", "17.2"},
        {"IOPcc17CH 9.8g=15.9ws7.5*", "Was OK", "17", "9.8", "15.9", "7.5", "17"},
        {"   17.2   9.8  15.9   7.5 trailing text", "Was OK", "17.2", "9.8", "15.9", "7.5", "17.2"},
        {"   17.2   9.8  15.9   7.", kInvalid + "ParseCBAK2Data() s=40", "", "", "", "", ""},
        {"   17.2   9.8  15.9      ", kInvalid + "ParseCBAK2Data() s=19", "", "", "", "", ""},
        {"    ---   ---   ---   7.5", kInvalid + "ParseCBAK2Data() s=20", "", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values);
        // A fresh parser per case, so no value stored by one case can show up in the next.
        clsCalvetor parser;
        // The values follow "(OD)" on the same line and are closed by a CR.
        EXPECT_EQ(parser.ParseInputDataStream("CBA-K2", heading + c.values + "\r"), c.result);
        EXPECT_EQ(iopText(parser, clsIOPData::IOPcc, rightOD), c.iopcc);
        EXPECT_EQ(iopText(parser, clsIOPData::CH, rightOD), c.ch);
        EXPECT_EQ(iopText(parser, clsIOPData::IOPg, rightOD), c.iopg);
        EXPECT_EQ(iopText(parser, clsIOPData::WfScore, rightOD), c.wfScore);
        EXPECT_EQ(iopText(parser, clsIOPData::IOP, rightOD), c.iop);
    }
}

// Eye words are matched without regard to case ("os"), and the one-letter "R" and the word "Left"
// are accepted too. "OU", a bare "O", "ODX" and "X" fail at stage 41 and store no IOP record at
// all.
TEST_F(TonometerTest, CbaK2ReadsOdAndOsByTheirSecondLetter) {
    struct Case {
        std::string word;
        int eye; // -1: refused
    };
    const Case cases[] = {{"OD", rightOD}, {"os", leftOS}, {"R", rightOD}, {"Left", leftOS},
                          {"OU", -1},      {"O", -1},      {"ODX", -1},    {"X", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word);
        clsCalvetor parser;
        // The message has only the "IOPcc" line as heading, with the eye word in parentheses
        // directly followed by the four columns.
        const std::string result = parser.ParseInputDataStream(
            "CBA-K2", "IOPcc\r(" + c.word + ")   17.2   9.8  15.9   7.5\r");
        if (c.eye < 0) {
            EXPECT_EQ(result, kInvalid + "ParseCBAK2Data() s=41");
            EXPECT_FALSE(parser.HasIOPData());
        } else {
            EXPECT_EQ(result, "Was OK");
            EXPECT_EQ(iopText(parser, clsIOPData::IOPcc, static_cast<EyeSide>(c.eye)), "17.2");
            // 1 - eye flips between the two eye sides, so this checks that the reading lands only
            // on the named eye.
            EXPECT_EQ(iopText(parser, clsIOPData::IOPcc, static_cast<EyeSide>(1 - c.eye)), "");
        }
    }
    clsCalvetor parser;
    // A missing closing parenthesis fails at the same stage 41 as an unknown eye word.
    EXPECT_EQ(parser.ParseInputDataStream("CBA-K2", "IOPcc\r(OD   17.2   9.8  15.9   7.5\r"),
              kInvalid + "ParseCBAK2Data() s=41");
}

// The readings line comes after the dashes. Where each "[" sits after leading blanks are trimmed
// decides the eye.
TEST_F(TonometerTest, Calvetor4TellsTheEyeByTheBracketColumn) {
    struct Case {
        std::string readings; // the line after the dashes
        std::string result;
        std::string right, left;
    };
    // A bracket in the first column or in column 13 gives the right eye, so the third case
    // overwrites 15.5 with 17.0. A bracket after twelve dashes gives the left eye. Failures: no
    // brackets at all (s=45), an unclosed first bracket (s=40), and an unclosed second bracket
    // (s=41), which keeps the right reading already stored.
    const Case cases[] = {
        {"[15.5]       [17.0]", "Was OK", "15.5", "17.0"},
        {"    [15.5]       [17.0]", "Was OK", "15.5", "17.0"}, // columns count after trimming
        {"[15.5]      [17.0]", "Was OK", "17.0", ""},          // second "[" in column 13
        {"------------ [17.0]", "Was OK", "", "17.0"},
        {"[15.5]", "Was OK", "15.5", ""},
        {"[ 15.5 ]", "Was OK", " 15.5 ", ""}, // kept as it stands
        {"--.-    --.-", kInvalid + "ParseCalvetor4Data() s=45", "", ""},
        {"[15.5", kInvalid + "ParseCalvetor4Data() s=40", "", ""},
        {"[15.5]       [17.0", kInvalid + "ParseCalvetor4Data() s=41", "15.5", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.readings);
        clsCalvetor parser;
        EXPECT_EQ(
            parser.ParseInputDataStream("Calvetor4", "Calvetor 4\r-----\r" + c.readings + "\r"),
            c.result);
        EXPECT_EQ(iopText(parser, clsIOPData::IOP, rightOD), c.right);
        EXPECT_EQ(iopText(parser, clsIOPData::IOP, leftOS), c.left);
    }
}

// The entry line follows a bare "TQ415" heading line and is closed by a CR.
TEST_F(TonometerTest, Tq415StoresAnUnbracketedReadingAsANumber) {
    struct Case {
        std::string entry;
        std::string result;
        std::string reading;
    };
    // An unbracketed reading is stored as a number: "15.0" becomes "15" and "0.5" becomes ".5",
    // and braces, an asterisk or a unit around it are dropped. A bracketed reading is stored as
    // written, only trimmed, and is taken over the bare numbers beside it. Dashes, "{*}" and two
    // bare numbers all fail at stage 47, an unclosed bracket at 27, and an eye letter other than R
    // at 11.
    const Case cases[] = {
        {"(R) 15.0", "Was OK", "15"},
        {"(R) 15.50", "Was OK", "15.5"},
        {"(R) 0.5", "Was OK", ".5"},
        {"(R) {15.0*}", "Was OK", "15"},
        {"(R) 15mmHg", "Was OK", "15"},
        {"(R) [ 15.0 ]", "Was OK", "15.0"}, // in brackets: as written, trimmed
        {"(R) 14 16 [15.0]", "Was OK", "15.0"},
        {"(R) ---", kInvalid + "ParseTQ415Data() s=47", ""}, // no number is no reading
        {"(R) {*}", kInvalid + "ParseTQ415Data() s=47", ""},
        {"(R) 14 16", kInvalid + "ParseTQ415Data() s=47", ""},
        {"(R) [15.0", kInvalid + "ParseTQ415Data() s=27", ""},
        {"(X) 15.0", kInvalid + "ParseTQ415Data() s=11", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream("TQ-415", "TQ415\r" + c.entry + "\r"), c.result);
        EXPECT_EQ(iopText(parser, clsIOPData::IOP, rightOD), c.reading);
    }
}

// The capture program cuts a message after its end character, so a report
// of one eye carries that character, or nothing, where the second entry
// would start: the report ends there, whatever control characters and blanks
// follow that character or, in a report without it, the last reading.
// Anything else there, a blank or an empty line before the end character
// included, stays a failure.
TEST_F(TonometerTest, OneEyeReportsEndWhereTheSecondEntryWouldStart) {
    using namespace std::string_literals;
    struct Case {
        std::string model, message, result, right, left;
    };
    // STX, the model line and a date line, each ending in CR LF. The MX-300 heading below ends in
    // a bare CR instead.
    const std::string tq410 = "\x02TQ410\r\n2026/07/04 14:02\r\n";
    const std::string mx300 = "\x02MX300\r";
    // For one eye, the report ends at ETX, at SUB then ETX, or at trailing blanks and line breaks
    // without ETX. An empty line or a blank before the ETX, or a second entry after an empty line,
    // fails at stage 16 and keeps the first reading. ETX where the first entry should be fails at
    // stage 15. The last case shows the reading line missing after the eye letter at stage 20.
    const Case cases[] = {
        {"TQ-410", tq410 + "R  15\r\n  14 15 16\r\n\x03", "Was OK", "15", ""},
        {"TQ-410", tq410 + "L\r\n  [ 17]\r\n  17 18\r\n\x03", "Was OK", "", "17"},
        {"TQ-410", tq410 + "R  15\r\n  14 15 16\r\n\x1A\x03", "Was OK", "15", ""},
        {"TQ-410", tq410 + "R  15\r\n  14 15 16\r\n\r\n\x03", kInvalid + "ParseTQ410Data() s=16",
         "15", ""},
        {"TQ-410", tq410 + "R  15\r\n  14 15 16\r\n \x03", kInvalid + "ParseTQ410Data() s=16", "15",
         ""},
        {"TQ-410", tq410 + "\x03\r\n", kInvalid + "ParseTQ410Data() s=15", "", ""},
        {"TQ-410", tq410 + "R  15\r\n  14 15 16\r\n\x03 \r\n\0"s, "Was OK", "15", ""},
        {"TQ-410", tq410 + "R  15\r\n  14 15 16\r\n\r\n  ", "Was OK", "15", ""},
        {"MX-300", mx300 + "R\r 14 16 15  AV 15\r\x03", "Was OK", "15", ""},
        {"MX-300", mx300 + "L\r 17 18 17  AV 17\r", "Was OK", "", "17"},
        {"MX-300", mx300 + "L\r 17 18 17  AV 17", "Was OK", "", "17"},
        {"MX-300", mx300 + "R\r 14 16 15  AV 15\r\rL\r 17 17\r", kInvalid + "ParseMX300Data() s=16",
         "15", ""},
        {"MX-300", mx300 + "R\r 14 16 15  AV 15\r \x03", kInvalid + "ParseMX300Data() s=16", "15",
         ""},
        {"MX-300", mx300 + "\x03\r 14 16 15  AV 15\r", kInvalid + "ParseMX300Data() s=15", "", ""},
        {"MX-300", mx300 + "R\r 14 16 15  AV 15\r\r\r\x1A", "Was OK", "15", ""},
        {"MX-300", mx300 + "R\r 14 16 15  AV 15\r\n\x03   ", "Was OK", "15", ""},
        // The eye letter ends the report: its reading line is missing.
        {"MX-300", mx300 + "R\r 14 16 15  AV 15\rL\r\r ", kInvalid + "ParseMX300Data() s=20", "15",
         ""},
    };
    // Each case checks both eyes' IOP, so a one-eye report must leave the other eye empty.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + ": " + c.message);
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream(c.model, c.message), c.result);
        EXPECT_EQ(iopText(parser, clsIOPData::IOP, rightOD), c.right);
        EXPECT_EQ(iopText(parser, clsIOPData::IOP, leftOS), c.left);
    }
}

// Layout failures that no whole report in the corpus reaches; the marker
// tells service staff which stage of which entry broke.
TEST_F(TonometerTest, LayoutFailuresNameTheirStage) {
    struct Case {
        std::string model, message, result, rightIop;
    };
    // Where rightIop is set, the right entry was read before a later stage failed, and its reading
    // stays stored. The last four Calvetor4HX messages have no "(R)" line of the new layout, so
    // they go to the _Old procedure. The message with "IOPcc" first goes to _New.
    const Case cases[] = {
        {"TQ-410", "TQ410\r\n2026/07/04\r\nX     15\r\n", kInvalid + "ParseTQ410Data() s=15", ""},
        {"TQ-410", "TQ410\r\n2026/07/04\r\nR  [\r\n", kInvalid + "ParseTQ410Data() s=27", ""},
        {"TQ-410", "TQ410\r\n2026/07/04\r\nR\r\n  15\r\n  [\r\n",
         kInvalid + "ParseTQ410Data() s=31", ""},
        {"TQ-410", "TQ410\r\n2026/07/04\r\nR\r\n [15]\r\n\r\nL\r\n 16]\r\n",
         kInvalid + "ParseTQ410Data() s=32", "15"},
        {"MX-300", "MX300", kInvalid + "ParseMX300Data() s=7", ""},
        // The report ends on the eye letter: the reading line is missing.
        {"MX-300", "MX300\rR\r", kInvalid + "ParseMX300Data() s=19", ""},
        {"MX-300", "MX300\rR\r 15 15\rL\r", kInvalid + "ParseMX300Data() s=20", "15"},
        {"Calvetor4", "Calvetor 4\r-----\r", kInvalid + "ParseCalvetor4Data() s=5", ""},
        {"Calvetor4HX", "IOPcc\r(R)   \r", kInvalid + "ParseCalvetor4HXData_New() s=31", ""},
        {"Calvetor4HX", "(R\rIOPcc 16\r", kInvalid + "ParseCalvetor4HXData_Old() s=9", ""},
        {"Calvetor4HX", "(X)\rIOPcc 16\r", kInvalid + "ParseCalvetor4HXData_Old() s=11", ""},
        {"Calvetor4HX", "(R)IOPcc 16", kInvalid + "ParseCalvetor4HXData_Old() s=13", ""},
        {"Calvetor4HX", "(R)\rIOPcc 16\r(Q)\rIOPcc 18\r",
         kInvalid + "ParseCalvetor4HXData_Old() s=111", "16"},
        {"Calvetor4HX", "(R)\rIOPcc 16\r(L)\rIOPcc", kInvalid + "ParseCalvetor4HXData_Old() s=114",
         "16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model + ": " + c.message);
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream(c.model, c.message), c.result);
        EXPECT_EQ(iopText(parser, clsIOPData::IOP, rightOD), c.rightIop);
    }
}

// Each listed parser meets a 32768-blank message in its error trap at stage 1, not in a layout
// check. The result names the procedure, and the log records " Error in: <procedure>=1". For
// Calvetor4HX the procedure is named without the _New or _Old ending.
TEST_F(TonometerTest, OverlongReportsFailThroughTheTrap) {
    const std::string overlong(32768, ' ');
    const std::pair<std::string, std::string> parsers[] = {
        {"TQ-410", "ParseTQ410Data"},
        {"TQ-415", "ParseTQ415Data"},
        {"MX-300", "ParseMX300Data"},
        {"Calvetor4", "ParseCalvetor4Data"},
        {"Calvetor4HX", "ParseCalvetor4HXData"},
        {"CBA-K2", "ParseCBAK2Data"},
    };
    for (const auto& [model, procedure] : parsers) {
        SCOPED_TRACE(model);
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream(model, overlong),
                  "Was unexpected error while parsing " + procedure + "() 1");
        // Finding the line in the fixture's error log shows the trap both returned its text and
        // logged the failure.
        EXPECT_NE(errorLog().find(" Error in: " + procedure + "=1\r\n"), std::string::npos);
    }
}

} // namespace
} // namespace calvetor
