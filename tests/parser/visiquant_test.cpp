// Visiquant messages: the checksum, the fixed-column prism field and the rules
// of single record lines. Whole messages are in tests/corpus/Visiquant.
#include "calvetor/runtime_error.hpp"
#include "core/calvetor.hpp"
#include "core/parse_helpers.hpp"
#include "devices/visiquant.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace calvetor {
namespace {

using VisiquantTest = testing::LibraryTest;

// "*", the text, "@" and the checksum of both as four hexadecimal digits.
std::string withChecksum(const std::string& text) {
    // The sum covers "*", the text and "@", each byte taken as unsigned so bytes above 127 add
    // their full value.
    const std::string summed = "*" + text + "@";
    long sum = 0;
    for (const char c : summed)
        sum += static_cast<unsigned char>(c);
    char digits[24];
    // "%04lX" gives upper-case hexadecimal padded with zeros to at least four digits. 24 bytes
    // hold any long in that form.
    std::snprintf(digits, sizeof digits, "%04lX", sum);
    return summed + digits + "\r\n";
}

// A message with one block `id` made of `lines`, each line given without its
// CR LF.
std::string blockMessage(const std::string& id, const std::vector<std::string>& lines) {
    // A heading line ending in a date, then "#" and the block id open the block.
    std::string text = " Calvetor Visiquant   00000 2026/07/04\r\n#" + id + "\r\n";
    for (const std::string& line : lines)
        text += line + "\r\n";
    // The "$" line ends the block before the checksum line is appended.
    return withChecksum(text + "$\r\n");
}

// A missing field records a test failure but returns an empty string, so the remaining
// expectations of the case still run.
std::string field(const Record& record, const std::string& name) {
    const auto recordset = record.recordset();
    const RecordsetField* found = recordset->find(name);
    if (found == nullptr) ADD_FAILURE() << "no field " << name;
    return found == nullptr ? "" : found->value;
}

TEST_F(VisiquantTest, ChecksumCoversStarThroughAt) {
    using namespace std::string_literals;
    const std::string twelveCarets(12, '^'); // 42 + 12 * 94 + 64 = 1234 = 0x04D2
    struct Case {
        std::string message;
        bool valid;
    };
    const std::vector<Case> cases{
        {"*" + twelveCarets + "@04D2\r\n", true},
        {"*" + twelveCarets + "@04D3\r\n", false},
        {"*" + twelveCarets + "@04d2", true},
        {"*" + twelveCarets + "@4D2\r\n", true},       // fewer digits, the line break read past
        {"*" + twelveCarets + "@4D2\0\r"s, true},      // nor what trails the message
        {"*" + twelveCarets + "@04D2\r\n@0000", true}, // the first "@" counts
        {" *" + std::string(11, '^') + "@04B6\r\n", false}, // "*" not first
        {"*" + twelveCarets + "04D2\r\n", false},           // no "@"
        {"*" + std::string(300, 'z') + "@8F62", true},      // above 0x7FFF, read unsigned
    };
    // Lower-case digits, fewer than four digits and anything after the digits are accepted. Only
    // the first "@" ends the summed text, and "*" has to be the first character.
    for (const Case& c : cases)
        EXPECT_EQ(VerifyVisiquantChecksum(c.message), c.valid) << c.message;
}

// Digits that cannot be read as hexadecimal, no digits, or digits led by a blank throw a
// RuntimeError instead of returning false. Through the parser, that error ends in the trap of
// ParseVisiquantData at stage 3 and is logged with Error Num=13.
TEST_F(VisiquantTest, ChecksumDigitsThatAreNotHexadecimalAreARunTimeError) {
    for (const std::string digits : {"04G2", "", "\r\n", " 4D2"})
        EXPECT_THROW(VerifyVisiquantChecksum("*" + std::string(12, '^') + "@" + digits),
                     RuntimeError)
            << digits;

    clsCalvetor parser;
    EXPECT_EQ(parser.ParseInputDataStream("Visiquant", "* Visiquant\r\n@12G4\r\n"),
              "Was unexpected error while parsing ParseVisiquantData() 3");
    EXPECT_NE(errorLog().find(" Error in: ParseVisiquantData=3\r\n      Error Num=13  "),
              std::string::npos);
}

// Both messages lack the instrument tag. Only the one whose checksum verifies reaches the tag
// check, so a failing checksum is reported first.
TEST_F(VisiquantTest, ChecksumErrorOutranksAMissingInstrumentTag) {
    clsCalvetor parser;
    EXPECT_EQ(parser.ParseInputDataStream("Visiquant", withChecksum(" Calvetor\r\n")),
              "Valid instrument type tag was not found");
    EXPECT_EQ(parser.ParseInputDataStream("Visiquant", " Calvetor\r\n@0000\r\n"),
              "Visiquant Checksum Error");
}

TEST_F(VisiquantTest, PrismFieldGivesLabelHorizontalAndVerticalComponents) {
    struct Case {
        std::string field;
        bool valid;
        Tokens tokens;
    };
    // Tokens are the label, the horizontal amount and base, then the vertical amount and base. A
    // polar angle of 90 gives "U" and 270 gives "D". The horizontal base letter at 270 is "O" for
    // the right-eye labels "PR" and "Pr" but "I" for "pr". An unreadable amount returns false, yet
    // the tokens are still filled.
    const std::vector<Case> cases{
        // Rectangular: base letter before each amount.
        {"PR I 1.00 U 0.50\r", true, {"PR", "1.00", "I", "0.50", "U"}},
        {"Pl O 0.25 D 1.50", true, {"Pl", "0.25", "O", "1.50", "D"}},
        {"PR I abcd U 0.50\r", false, {"PR", "abcd", "I", "0.50", "U"}},
        // Polar: amount and base angle, resolved for the eye of the label.
        {"PR  2.00  90\r", true, {"PR", "0.00", "I", "2.00", "U"}},
        {"PL  1.00 180\r", true, {"PL", "1.00", "I", "0.00", "U"}},
        {"Pr  1.00 270\r", true, {"Pr", "0.00", "O", "1.00", "D"}},
        {"pr  1.00 270\r", true, {"pr", "0.00", "I", "1.00", "D"}}, // not a right-eye label
        {"PR        90\r", false, {"PR", "", "90"}},
        // Four characters with a prism label: no prism.
        {"PR \r", true, {""}},
        {"pl  ", true, {""}},
    };
    for (const Case& c : cases) {
        Tokens tokens;
        EXPECT_EQ(GetVisiquantPrismTokens(c.field, tokens), c.valid) << c.field;
        EXPECT_EQ(tokens, c.tokens) << c.field;
    }
}

TEST_F(VisiquantTest, FixedColumnsSplitIntoSphereCylinderAxis) {
    Tokens tokens{"untouched"};
    // A line that ends before the axis columns are complete fails and leaves the tokens as they
    // were.
    EXPECT_FALSE(SplitFixedSphCylAxis(" R - 1.25 - 0.50  9", tokens));
    EXPECT_EQ(tokens, Tokens{"untouched"});
    EXPECT_TRUE(SplitFixedSphCylAxis(" R - 1.25 - 0.50  90  \r", tokens));
    // Columns are cut as they stand, so the sphere keeps its leading blank and the sign stays
    // apart from its digits.
    EXPECT_EQ(tokens, (Tokens{" - 1.25", "- 0.50", " 90"}));
    EXPECT_FALSE(SplitFixedSphCylAxis(" R  Plano - 0.50  90", tokens));
}

// Besides a trailing CR, a blank is allowed only between a sign and its digits. A lone sign, an
// inner blank, a trailing sign or two signs are refused.
TEST_F(VisiquantTest, SignedFieldsAreNumbersWithBlanksAfterTheSignOrACrAfterThem) {
    for (const std::string text : {"- 1.25", " + 0.75", "-10.25", "2.37\r", "  7\r"})
        EXPECT_TRUE(IsNumericText(text)) << text;
    for (const std::string text : {"-", "- ", "- x", "1.2 5", "1 -", "+-1", ""})
        EXPECT_FALSE(IsNumericText(text)) << text;
}

// One Visiquant block per case: its id, its record lines without CR LF, the expected result, and
// the fields to check afterwards.
struct LineCase {
    std::string name;
    std::string block;
    std::vector<std::string> lines;
    std::string result;
    // Record kind ("AuPh", "LM", "AR", "KM", "Binoc"), field, expected text.
    std::vector<std::array<std::string, 3>> fields;
};

// Any kind other than the four named ones falls through to the binocular record.
const Record& recordOf(const clsCalvetor& parser, const std::string& kind) {
    if (kind == "AuPh") return *parser.mobjAuPhDataObject;
    if (kind == "LM") return *parser.mobjLMDataObject;
    if (kind == "AR") return *parser.mobjARDataObject;
    if (kind == "KM") return *parser.mobjKMDataObject;
    return *parser.mobjQrxBinocDataObject;
}

TEST_F(VisiquantTest, RecordLinesFollowTheirRules) {
    const std::string ok = "Was OK";
    const std::string invalid = "Was invalid or incomplete device message";
    // Examples the cases trace: axis 2.5 becomes "002" and 3.5 becomes "004". A keratometry flat
    // axis of 90 gives a steep axis of 180, and 0 turns into 180 with steep 090. Ten tokens ignore
    // the given 30 and fall back to 180 and 090.
    const std::vector<LineCase> cases{
        {"axis rounds halves to even",
         "RT",
         {"# R - 1.25 - 0.50 2.5", "# L - 1.25 - 0.50 3.5"},
         ok,
         {{"AuPh", "AxisOD", "002"}, {"AuPh", "AxisOS", "004"}}},
        {"no cylinder, no axis",
         "RM",
         {"# L + 0.00 - 0.00  45"},
         ok,
         {{"AR", "SphereOS", "Plano"}, {"AR", "CylinderOS", "Sphere"}, {"AR", "AxisOS", "180"}}},
        {"a line without an eye letter keeps the eye before",
         "LM",
         {"# L - 1.00 - 0.25  10", "#A  + 2.00 + 0.00", "#S  - 1.12"},
         ok,
         {{"LM", "adddiopter1OS", "2.00"},
          {"LM", "adddiopter2OS", ""},
          {"LM", "SphEquivalentOS", "-1.12"}}},
        {"zero acuity and acuity of another eye letter are skipped",
         "RT",
         {"#CR 20/0", "#Cb 20/30", "#cl 20/20", "#CL 0.8"},
         ok,
         {{"AuPh", "VisAcuityOD_SC", ""},
          {"AuPh", "VisAcuity_SC", ""},
          {"AuPh", "VisAcuityOS_CC", ""},
          {"AuPh", "VisAcuityOS_SC", "0.80"}}},
        {"acuity needs a value in every block", "LM", {"#CR"}, invalid, {}},
        {"pupil distance only from the upper-case B line",
         "RT",
         {"#pR", "#pb 60.0", "#pB 0.0", "#pB 61.0"},
         ok,
         {{"AuPh", "PupilDist", "61.00"}, {"AuPh", "PupilDistOS", "30.50"}}},
        {"pupil distance needs a value", "RM", {"#pB"}, invalid, {}},
        {"vertex distance needs a value where it is stored", "RT", {"#VB"}, invalid, {}},
        {"vertex distance is not read in the lensmeter block", "LM", {"#VB"}, ok, {}},
        {"UV transmission without the line's CR",
         "LM",
         {"#UR 92", "#UL 94 "},
         ok,
         {{"LM", "UVTransmitOD", "92"}, {"LM", "UVTransmitOS", "94"}}},
        {"zero prism stores nothing",
         "LM",
         {"#PR I 0.00 U 0.00", "#PR  0.00  90"},
         ok,
         {{"LM", "horzbaseOD", ""}, {"LM", "vertbaseOD", ""}}},
        {"prism field that cannot be read", "RT", {"#PR I 1.00 U"}, invalid, {}},
        {"near prism of the right eye gives the near vertical phoria",
         "RT",
         {"#Pr O 1.50 U 2.00"},
         ok,
         {{"AuPh", "NearHorPrsOD", "1.50"},
          {"AuPh", "NearHorBaseOD", "O"},
          {"Binoc", "NearPhorVertP", "2.00"},
          {"Binoc", "NearPhorVertB", "U"},
          {"Binoc", "NearPhorHorzP", ""}}},
        {"near prisms are read only in the refraction block",
         "LM",
         {"#Pl I 1.50 U 2.00"},
         ok,
         {{"LM", "horzprismOS", "1.50"}, {"Binoc", "NearPhorHorzP", ""}}},
        {"keratometry with nine tokens uses the axis",
         "KM",
         {"#KR 7.80 7.65 43.27 44.12 -0.85 90 43.70 "},
         ok,
         {{"KM", "AXIS_Flat_OD", "090"}, {"KM", "AXIS_Steep_OD", "180"}}},
        {"keratometry axis 0 turns to 180",
         "KM",
         {"#KL 7.80 7.65 43.27 44.12 -0.85 0 43.70 "},
         ok,
         {{"KM", "AXIS_Flat_OS", "180"}, {"KM", "AXIS_Steep_OS", "090"}}},
        {"keratometry with ten tokens falls back to 180 and 090",
         "KM",
         {"#KR 7.80 7.65 43.27 44.12 -0.85 30 43.70 1 "},
         ok,
         {{"KM", "AXIS_Flat_OD", "180"}, {"KM", "AXIS_Steep_OD", "090"}}},
        {"keratometry with seven tokens",
         "KM",
         {"#KR 7.80 7.65 43.27 44.12 -0.85 30"},
         invalid,
         {}},
        {"ignored records need no tokens", "RT", {"#W", "#s", "#r", "#X", "#SR", "#UR"}, ok, {}},
    };
    for (const LineCase& c : cases) {
        clsCalvetor parser;
        // Invalid cases list no fields, so only the result is compared for them.
        EXPECT_EQ(parser.ParseInputDataStream("Visiquant", blockMessage(c.block, c.lines)),
                  c.result)
            << c.name;
        for (const auto& [kind, name, expected] : c.fields)
            EXPECT_EQ(field(recordOf(parser, kind), name), expected) << c.name << ": " << name;
    }
}

// "#SB" asks one per-eye record for both eyes in the LM block. It ends in the trap of
// ParseVisiquantDeviceData(2) at stage 16, logged with Error Num=9.
TEST_F(VisiquantTest, PerEyeRecordForBothEyesEndsInTheTrapOfItsBlock) {
    clsCalvetor parser;
    EXPECT_EQ(parser.ParseInputDataStream("Visiquant", blockMessage("LM", {"#SB - 1.00"})),
              "Was unexpected error while parsing ParseVisiquantDeviceData(2) 16");
    EXPECT_NE(errorLog().find(" Error in: ParseVisiquantDeviceData(2)=16\r\n      Error Num=9  "),
              std::string::npos);
}

// With a comma as decimal separator, point-decimal message text is still read and stored with a
// point: -1.25 and 2.00.
TEST_F(VisiquantTest, DecimalCommaLocaleReadsTheSameValues) {
    useDecimalSeparator(",");
    clsCalvetor parser;
    EXPECT_EQ(parser.ParseInputDataStream(
                  "Visiquant", blockMessage("RT", {"# R - 1.25 - 0.50  90", "#AR + 2.00"})),
              "Was OK");
    EXPECT_EQ(field(*parser.mobjAuPhDataObject, "SphereOD"), "-1.25");
    EXPECT_EQ(field(*parser.mobjAuPhDataObject, "AddDiopterOD"), "2.00");
}

} // namespace
} // namespace calvetor
