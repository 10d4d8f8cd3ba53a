// The "<label>" block reports of the NV610, NV810 and Focimex lensmeters:
// tag rules, block labels and the failure texts of each family.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace calvetor {
namespace {

using TaggedBlocksTest = testing::LibraryTest;

// Failure results append a function name and "s=" with a number to this text.
const std::string kInvalid = "Was invalid or incomplete device message";

// A report of `heading` followed by `lines`, each ended by CR LF, framed in
// STX and ETX.
std::string report(const std::string& heading, const std::vector<std::string>& lines) {
    // STX, a blank line, the heading, a timestamp line, the lines, then ETX. Each block case only
    // supplies what follows the timestamp.
    std::string message = "\x02\r\n" + heading + "\r\n2026/07/04 14:05\r\n";
    for (const std::string& line : lines)
        message += line + "\r\n";
    return message + "\x03";
}

struct Field {
    clsLMData::Setter setter;
    // 0 is the right eye and 1 the left, as the block-label cases show.
    int eye; // -1 for the scalar fields
    std::string text;
};

struct BlockCase {
    std::string what;
    std::vector<std::string> lines;
    std::string result;
    std::vector<Field> fields;
};

void expectCases(const std::string& model, const std::string& heading,
                 const std::vector<BlockCase>& cases) {
    // A new parser per case keeps values from one case out of the next. Field checks run even
    // after a failed parse, and failing cases list no fields.
    for (const BlockCase& blockCase : cases) {
        SCOPED_TRACE(model + ": " + blockCase.what);
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream(model, report(heading, blockCase.lines)),
                  blockCase.result);
        const clsLMData& lm = *parser.mobjLMDataObject;
        for (const Field& field : blockCase.fields)
            EXPECT_EQ(lm.text(field.setter, field.eye), field.text) << "setter " << field.setter;
    }
}

TEST_F(TaggedBlocksTest, TagRules) {
    const std::string ok = "Was OK";
    // The prefix ends in "s=", so each case appends only its number.
    const std::string failed = kInvalid + " ParseNV610EyeData() s=";
    using L = clsLMData;
    expectCases(
        "NV-610", "Calvetor NV610",
        {
            {"optional tags may be missing",
             {"<R>", " S : -1.25", " C : -0.50", " A : 175"},
             ok,
             {{L::SPSphere, 0, "-1.25"}, {L::SPAxis, 0, "175"}, {L::Addition1, 0, ""}}},
            {"tags match in any case, signs join their number",
             {"<R>", " s : - 1.25", " c : -0.50", " a : 5"},
             ok,
             {{L::SPSphere, 0, "-1.25"}, {L::SPAxis, 0, "005"}}},
            {"a zero cylinder clears the axis",
             {"<R>", " S : +1.00", " C : 0.00", " A : 90"},
             ok,
             {{L::SPCylinder, 0, "Sphere"}, {L::SPAxis, 0, ""}}},
            {"an empty axis is axis 0",
             {"<R>", " S : +1.00", " C : -0.75", " A :"},
             ok,
             {{L::SPAxis, 0, "180"}}},
            {"sphere missing", {"<R>", " C : -0.50", " A : 175"}, failed + "21", {}},
            {"cylinder missing", {"<R>", " S : -1.25", " A : 175"}, failed + "22", {}},
            {"axis missing", {"<R>", " S : -1.25", " C : -0.50"}, failed + "23", {}},
            {"sphere without value", {"<R>", " S :", " C : -0.50", " A : 175"}, failed + "51", {}},
            {"sphere with a unit", {"<R>", " S : -1.25 D", " C : 0", " A : 0"}, failed + "61", {}},
            {"cylinder not a number",
             {"<R>", " S : -1.25", " C : -0.5x", " A : 0"},
             failed + "63",
             {}},
            {"axis with a unit",
             {"<R>", " S : -1.25", " C : -0.50", " A : 175 deg"},
             failed + "65",
             {}},
            {"two additions, a third ignored",
             {"<L>", " S : 0", " C : 0", " A : 0", " ADD: +2.00 +1.25 +0.50"},
             ok,
             {{L::Addition1, 1, "2.00"}, {L::Addition2, 1, "1.25"}}},
            {"prism as letter-and-amount pairs",
             {"<R>", " S : 0", " C : 0", " A : 0", " P : O2.50 D1.00"},
             ok,
             {{L::HBase, 0, "O"},
              {L::HPrism, 0, "2.50"},
              {L::VBase, 0, "D"},
              {L::VPrism, 0, "1.00"}}},
            {"prism as letters and amounts apart",
             {"<R>", " S : 0", " C : 0", " A : 0", " P : I 0.75 U 0.25"},
             ok,
             {{L::HBase, 0, "I"},
              {L::HPrism, 0, "0.75"},
              {L::VBase, 0, "U"},
              {L::VPrism, 0, "0.25"}}},
            {"polar prism on the right eye",
             {"<R>", " S : 0", " C : 0", " A : 0", " P : 2.00 180 B"},
             ok,
             {{L::HBase, 0, "O"},
              {L::HPrism, 0, "2.00"},
              {L::VBase, 0, "U"},
              {L::VPrism, 0, "0.00"}}},
            {"polar prism on the left eye",
             {"<L>", " S : 0", " C : 0", " A : 0", " P : 2.00 180 BASE"},
             ok,
             {{L::HBase, 1, "I"},
              {L::HPrism, 1, "2.00"},
              {L::VBase, 1, "U"},
              {L::VPrism, 1, "0.00"}}},
            {"zero prism clears all four fields",
             {"<R>", " S : 0", " C : 0", " A : 0", " P : I0.00 U0.00"},
             ok,
             {{L::HBase, 0, ""}, {L::HPrism, 0, ""}, {L::VBase, 0, ""}, {L::VPrism, 0, ""}}},
            {"empty prism is skipped", {"<R>", " S : 0", " C : 0", " A : 0", " P :"}, ok, {}},
            {"two plain zeros are no prism",
             {"<R>", " S : 0", " C : 0", " A : 0", " P : 0.00 0.00"},
             failed + "71",
             {}},
            {"UV transmission",
             {"<R>", " S : 0", " C : 0", " A : 0", " UV : 12"},
             ok,
             {{L::UVTransmit, 0, "12"}}},
            {"UV with a unit",
             {"<R>", " S : 0", " C : 0", " A : 0", " UV : 12 %"},
             failed + "71",
             {}},
            {"pupil distance of an eye block is ignored",
             {"<R>", " S : 0", " C : 0", " A : 0", " PD : 63.5 mm"},
             ok,
             {{L::PupilDist, -1, ""}}},
        });
}

// D, R and r read as right, and S and V as left. An unknown letter, a missing ">" or a both-eyes
// label on the NV-610 fail with 32. The NV-810 accepts "<D-G>" and "<R L>" for both eyes but not
// "<RL>". Its failures still name the NV610 functions. A third block overwrites the first, while
// the fourth block's left sphere is not taken, so +0.75 stays.
TEST_F(TaggedBlocksTest, BlockLabels) {
    const std::string ok = "Was OK";
    const std::vector<std::string> eye{" S : -2.00", " C : 0", " A : 0"};
    // Each label gets the same right-or-left lines, so only the label decides which eye holds
    // -2.00.
    const auto block = [&](const std::string& label) {
        std::vector<std::string> lines{label};
        lines.insert(lines.end(), eye.begin(), eye.end());
        return lines;
    };
    using L = clsLMData;
    expectCases("NV-610", "Calvetor NV610",
                {
                    {"D is right", block("<D>"), ok, {{L::SPSphere, 0, "-2.00"}}},
                    {"lower-case r is right", block("<r>"), ok, {{L::SPSphere, 0, "-2.00"}}},
                    {"S is left", block("<S>"), ok, {{L::SPSphere, 1, "-2.00"}}},
                    {"V is left", block("<V>"), ok, {{L::SPSphere, 1, "-2.00"}}},
                    {"unknown letter", block("<X>"), kInvalid + " ParseNV610Data() s=32", {}},
                    {"no closing bracket", block("<R"), kInvalid + " ParseNV610Data() s=32", {}},
                    {"both eyes only on the NV810",
                     {"<R L>", " PD : 63.5"},
                     kInvalid + " ParseNV610Data() s=32",
                     {}},
                });
    expectCases(
        "NV-810", "Calvetor NV810",
        {
            {"both eyes", {"<D-G>", " PD : 63.5"}, ok, {{L::PupilDist, -1, "63.5"}}},
            {"two letters are no label",
             {"<RL>", " PD : 63.5"},
             kInvalid + " ParseNV610Data() s=32",
             {}},
            {"pupil distance with a unit",
             {"<R L>", " PD : 63.5mm"},
             kInvalid + " ParseNV610EyeData() s=73",
             {}},
            {"a fourth block belongs to the third",
             {"<R>", " S : 0", " C : 0", " A : 0", "<L>", " S : +0.75", " C : 0", " A : 0", "<R>",
              " S : -1.00", " C : 0", " A : 0", "<L>", " S : +3.00", " C : 0", " A : 0"},
             ok,
             {{L::SPSphere, 0, "-1.00"}, {L::SPSphere, 1, "+0.75"}}},
        });
}

// Focimex failures put a field name before "s=": "Sph", "Cyl", "Ax" and "Prs" with a space, "UV"
// and "PD" without one. A sphere in a both-eyes block fails with 11. Unlike the NV-610, "<D>" is
// no label here (32), and a report without any block fails with 20.
TEST_F(TaggedBlocksTest, FocimexFailureTexts) {
    const std::string eyeData = kInvalid + " ParseFocimexEyeData() ";
    expectCases(
        "FocimexPro", "Calvetor Focimex Pro",
        {
            {"sphere missing", {"<R>", " C : 0", " A : 0"}, eyeData + "s=21", {}},
            {"sphere without value", {"<R>", " S :", " C : 0", " A : 0"}, eyeData + "s=51", {}},
            {"sphere", {"<R>", " S : x", " C : 0", " A : 0"}, eyeData + "Sph s=61", {}},
            {"cylinder", {"<R>", " S : 0", " C : x", " A : 0"}, eyeData + "Cyl s=63", {}},
            {"axis", {"<R>", " S : 0", " C : 0", " A : x"}, eyeData + "Ax s=65", {}},
            {"prism", {"<R>", " S : 0", " C : 0", " A : 0", " P : 1 2"}, eyeData + "Prs s=71", {}},
            {"UV", {"<R>", " S : 0", " C : 0", " A : 0", " UV : 1 2"}, eyeData + "UVs=71", {}},
            {"pupil distance", {"<R L>", " PD : 1 2"}, eyeData + "PDs=73", {}},
            {"sphere in a both-eyes block", {"<R L>", " S : 0", " PD : 60"}, eyeData + "s=11", {}},
            {"D alone is no label",
             {"<D>", " S : 0", " C : 0", " A : 0"},
             kInvalid + " ParseFocimexData() s=32",
             {}},
            {"no block", {" S : 0"}, kInvalid + " ParseFocimexData() s=20", {}},
        });
}

// The patient number comes from a "no." line after the heading. The left sphere "0" is stored as
// "Plano".
TEST_F(TaggedBlocksTest, FocimexPatientNumber) {
    clsCalvetor parser;
    const std::vector<std::string> eye{"<S>", " S : 0", " C : 0", " A : 0"};
    EXPECT_EQ(
        parser.ParseInputDataStream("FocimexPlus", report("Calvetor Focimex Plus\r\nno. 77 ", eye)),
        "Was OK");
    EXPECT_EQ(parser.PatientID(), "77");
    EXPECT_EQ(parser.mobjLMDataObject->text(clsLMData::SPSphere, 0), "Plano");

    // A number that runs to the end of the message is a cut-off report.
    EXPECT_EQ(parser.ParseInputDataStream("FocimexPlus", "Calvetor Focimex Plus <R> No. 77"),
              "Was unexpected error while parsing ParseFocimexData() 3");
    // The unframed report ends inside the number, so the parse ends in the trap with number 3 and
    // a log entry.
    EXPECT_NE(errorLog().find(" Error in: ParseFocimexData=3\r\n"), std::string::npos);
}

TEST_F(TaggedBlocksTest, OverlongReportFailsThroughTheTrap) {
    clsCalvetor parser;
    // 18 characters of text plus 32767 spaces give 32785 characters in all.
    const std::string message = "Calvetor NV610 <R>" + std::string(32767, ' ');
    EXPECT_EQ(parser.ParseInputDataStream("NV-610", message),
              "Was unexpected error while parsing ParseNV610Data() 1");
    // The log entry writes the name with a lower-case "data", unlike the result text, so the
    // search uses that spelling.
    EXPECT_NE(errorLog().find(" Error in: ParseNV610data=1\r\n"), std::string::npos);
}

} // namespace
} // namespace calvetor
