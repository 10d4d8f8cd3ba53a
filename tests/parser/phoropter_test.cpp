// Refractor-head messages: the "TAG: value" getters, the refraction
// arithmetic, and the block rules that the corpus does not show well.
#include "calvetor/runtime_error.hpp"
#include "core/calvetor.hpp"
#include "core/parse_helpers.hpp"
#include "devices/phoropter_blocks.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>

namespace calvetor {
namespace {

using PhoropterTest = testing::LibraryTest;

// ---- field getters ------------------------------------------------------

struct GetterCase {
    std::string message;
    std::string tag;
    std::string result;
    Tokens outputs;
};

// Builds the fixed start of a trapped-error result for a getter and tag. Callers either add the
// number that follows "s=" or check only that the result starts with this text.
std::string unexpectedPrefix(const std::string& getter, const std::string& tag) {
    return "Was unexpected error while parsing " + getter + "() Tag=" + tag + " s=";
}

// The value getter matches the tag in any case ("sph_f_r" finds "SPH_F_R") and joins a sign to its
// number ("- 1.25" becomes "-1.25"). No token or two tokens fail in GetAutoPhorValue itself. A
// missing colon or a missing tag fails under GetAutoPhorDataText's name, so the tag search belongs
// to that getter.
TEST_F(PhoropterTest, ValueGetterTakesExactlyOneToken) {
    const std::string invalid = "Was invalid or incomplete device message ";
    const GetterCase cases[] = {
        {"AXIS_R : 180\r\n", "AXIS_R", "Was OK", {"180"}},
        {"SPH_F_R: - 1.25\r\n", "sph_f_r", "Was OK", {"-1.25"}},
        {"AXIS_R :\r\nCYL_R: 1\r\n", "AXIS_R", invalid + "GetAutoPhorValue() Tag=AXIS_R s=7", {""}},
        {"AXIS_R : 1 80\r\n", "AXIS_R", invalid + "GetAutoPhorValue() Tag=AXIS_R s=9", {""}},
        {"AXIS_R 180\r\n", "AXIS_R", invalid + "GetAutoPhorDataText() Tag=AXIS_R s=5", {""}},
        {"CYL_R: 1\r\n", "AXIS_R", invalid + "GetAutoPhorDataText() Tag=AXIS_R s=3", {""}},
    };
    for (const GetterCase& getter : cases) {
        // Positions are one-based, so 1 starts the search at the first character.
        long position = 1;
        // Seeded so the check shows that a failing call still overwrites the output, with "".
        std::string value = "stale";
        EXPECT_EQ(GetAutoPhorValue(position, getter.message, getter.tag, value), getter.result)
            << getter.message;
        EXPECT_EQ(value, getter.outputs[0]) << getter.message;
    }
}

// The search runs forward from the position and moves it past the tag. A second search for the
// same tag from there finds nothing and returns the invalid text.
TEST_F(PhoropterTest, DataTextGetterSearchesOnlyFromThePosition) {
    const std::string message = "PATNAME: DOE JANE \r\nPAT_ID : 7\r\n";
    long position = 1;
    std::string text;
    ASSERT_EQ(GetAutoPhorDataText(position, message, "PATNAME", text), "Was OK");
    // The trailing space is trimmed and the inner space is kept.
    EXPECT_EQ(text, "DOE JANE");
    // "PATNAME" takes characters 1 to 7 and ":" is 8, so the new position is 9.
    EXPECT_EQ(position, 9); // just after the ":"
    EXPECT_EQ(GetAutoPhorDataText(position, message, "PATNAME", text),
              "Was invalid or incomplete device message GetAutoPhorDataText() Tag=PATNAME s=3");
}

// The base is cut to its first letter with its case kept ("IN" gives "I", "down" gives "d"). A
// lone "0" leaves both outputs empty and returns OK. An amount without a base, or a third token,
// is invalid.
TEST_F(PhoropterTest, PrismGetterTakesAmountAndBaseOrALoneZero) {
    const std::string invalid =
        "Was invalid or incomplete device message GetAutoPhorPrism() Tag=PRISM_R s=17";
    const GetterCase cases[] = {
        {"PRISM_R:   1.50 IN\r\n", "PRISM_R", "Was OK", {"1.50", "I"}},
        {"PRISM_R:   0.75 down\r\n", "PRISM_R", "Was OK", {"0.75", "d"}},
        {"PRISM_R:      0\r\n", "PRISM_R", "Was OK", {"", ""}},
        {"PRISM_R:   1.50\r\n", "PRISM_R", invalid, {"", ""}},
        {"PRISM_R:   1.50 IN X\r\n", "PRISM_R", invalid, {"", ""}},
    };
    for (const GetterCase& getter : cases) {
        long position = 1;
        std::string amount = "stale", base = "stale";
        EXPECT_EQ(GetAutoPhorPrism(position, getter.message, getter.tag, amount, base),
                  getter.result)
            << getter.message;
        EXPECT_EQ(amount, getter.outputs[0]) << getter.message;
        EXPECT_EQ(base, getter.outputs[1]) << getter.message;
    }
}

// Unlike the value getter, which reports an empty value as invalid, a prism line with nothing
// after the colon ends in the trap. It returns the unexpected-error text and writes an entry to
// the error log.
TEST_F(PhoropterTest, PrismGetterWithNoValueEndsInItsTrap) {
    long position = 1;
    std::string amount, base;
    const std::string result = GetAutoPhorPrism(position, "PRISM_R:\r\n", "PRISM_R", amount, base);
    // rfind with start 0 checks only that the result begins with the prefix, so the number after
    // "s=" is left open here.
    EXPECT_EQ(result.rfind(unexpectedPrefix("GetAutoPhorPrism", "PRISM_R"), 0), 0u) << result;
    EXPECT_NE(errorLog().find(" Error in: GetAutoPhorPrism="), std::string::npos);
}

// One to three tokens pass; a sign joins its number. No token or four tokens are invalid, and the
// test then expects an empty list.
TEST_F(PhoropterTest, QrxGetterTakesOneToThreeTokens) {
    const std::string invalid = "Was invalid or incomplete device message GetPhorQrxValue() Tag=";
    const GetterCase cases[] = {
        {"VDIV_F : X 14 8\r\n", "VDIV_F", "Was OK", {"X", "14", "8"}},
        {"NRA_PRA: + 2.00 - 1.50\r\n", "NRA_PRA", "Was OK", {"+2.00", "-1.50"}},
        {"VDIV_F :\r\n", "VDIV_F", invalid + "VDIV_F s=7", {}},
        {"VDIV_F : 1 2 3 4\r\n", "VDIV_F", invalid + "VDIV_F s=9", {}},
    };
    for (const GetterCase& getter : cases) {
        long position = 1;
        // A non-empty seed shows that the list is replaced rather than appended to, and that a
        // failure leaves it empty.
        Tokens values{"stale"};
        EXPECT_EQ(GetPhorQrxValue(position, getter.message, getter.tag, values), getter.result)
            << getter.message;
        EXPECT_EQ(values, getter.outputs) << getter.message;
    }
}

TEST_F(PhoropterTest, GetterWithoutAPositionEndsInTheTextGettersTrap) {
    long position = 0; // a block header that ends the message leaves no data position
    Tokens values;
    // The QRX getter's failure carries GetAutoPhorDataText's name, so the trap that fires is in
    // the text getter it calls.
    EXPECT_EQ(GetPhorQrxValue(position, "CVD: 12\r\n", "CVD", values),
              unexpectedPrefix("GetAutoPhorDataText", "CVD") + "3");
    EXPECT_NE(errorLog().find(" Error in: GetAutoPhorDataText=3\r\n"), std::string::npos);
}

// ---- refraction arithmetic ----------------------------------------------

struct RefractionCase {
    // nearSphere is only used to work out the difference passed to EyeRefraction; the addition
    // text comes from that difference.
    double farSphere, nearSphere, cylinder;
    std::string axis;
    EyeRefraction::Texts expected;
};

// Worked cases: far -2.00 and near -0.50 give an addition of -0.50 - (-2.00) = 1.50. Equal spheres
// give 0, shown as "". 0.75 and 2.75 give 2.00. Axis "7" is padded to "007". A zero cylinder makes
// the axis "000". Half-degree axes round to even (92.5 gives 092, 93.5 gives 094). Diopters round
// halves away from zero (-1.125 gives -1.13). 1.125 is exact in binary, so this case tests the
// half exactly.
TEST_F(PhoropterTest, RefractionTextsFromFarAndNearSphere) {
    const RefractionCase cases[] = {
        {-2.0, -0.5, -1.0, "180", {"-2.00", "-1.00", "180", "1.50"}},
        {-2.0, -2.0, -1.0, "180", {"-2.00", "-1.00", "180", ""}},
        {0.75, 2.75, -0.25, "7", {"0.75", "-0.25", "007", "2.00"}},
        // A zero cylinder has no axis.
        {-1.0, -1.0, 0.0, "90", {"-1.00", "0.00", "000", ""}},
        // Axis halves go to the even neighbour.
        {0.0, 0.0, -0.5, "92.5", {"0.00", "-0.50", "092", ""}},
        {0.0, 0.0, -0.5, "93.5", {"0.00", "-0.50", "094", ""}},
        // Two decimals, halves away from zero.
        {-1.125, 0.0, 1.125, "10", {"-1.13", "1.13", "010", "1.13"}},
    };
    for (const RefractionCase& refraction : cases) {
        // The second argument is near minus far, not the near sphere.
        const EyeRefraction eye{refraction.farSphere, refraction.nearSphere - refraction.farSphere,
                                refraction.cylinder};
        const EyeRefraction::Texts texts = eye.texts(refraction.axis);
        EXPECT_EQ(texts.sphere, refraction.expected.sphere) << refraction.farSphere;
        EXPECT_EQ(texts.cylinder, refraction.expected.cylinder) << refraction.cylinder;
        EXPECT_EQ(texts.axis, refraction.expected.axis) << refraction.axis;
        EXPECT_EQ(texts.addition, refraction.expected.addition) << refraction.nearSphere;
    }
}

// 40000 is larger than 32767, the largest signed 16-bit value, and the test expects a RuntimeError
// rather than some axis text.
TEST_F(PhoropterTest, AxisBeyondSixteenBitsIsAnOverflow) {
    const EyeRefraction eye{0.0, 0.0, -0.5};
    EXPECT_THROW(eye.texts("40000"), RuntimeError);
}

// ---- messages -----------------------------------------------------------

constexpr std::string_view kCrLfText = "\r\n";

// One digital-refraction block with every tag: unmeasured tests, zero values.
// `values` replaces the value of a tag; std::nullopt leaves the line out.
using Overrides = std::map<std::string, std::optional<std::string>>;

// Writes "DATA", the id line, then one "TAG: value" line ended by CR LF for each tag. Measured
// values default to "0". Accommodation, NRA_PRA, FCC, phorias and vergences default to "X", "X X"
// or "X X X", which the binocular tests treat as not measured.
std::string qrxBlock(std::string_view id, const Overrides& values = {}) {
    std::string block = "DATA\r\n" + std::string(id) + "\r\n";
    auto line = [&](const std::string& tag, const std::string& value) {
        const auto found = values.find(tag);
        // A tag mapped to nullopt drops its whole line. A tag mapped to a string keeps its line
        // with that value. Tags not in the map keep their default.
        if (found != values.end() && !found->second) return;
        block += tag + ": " + (found != values.end() ? *found->second : value);
        block += kCrLfText;
    };
    // All twelve right-eye lines come before any left-eye line.
    for (const char* eye : {"R", "L"})
        for (const char* stem : {"SPH_F_", "SPH_N_", "CYL_", "AXIS_", "PRSMH_", "PRSMV_", "ACC_",
                                 "VA_SF_", "VA_CF_", "VA_SN_", "VA_CN_", "PD_"})
            line(std::string(stem) + eye, std::string(stem) == "ACC_" ? "X" : "0");
    line("CVD", "12");
    for (const char* tag : {"PD_B", "VA_SF_B", "VA_CF_B", "VA_SN_B", "VA_CN_B"})
        line(tag, "0");
    line("NRA_PRA", "X X");
    line("FCC", "X");
    for (const char* tag : {"PHORH_F", "PHORV_F", "PHORH_N", "PHORV_N"})
        line(tag, "X");
    for (const char* distance : {"_F", "_N"})
        for (const char* stem : {"VDIV", "VCNV", "VINFR", "VSUPR", "VINFL", "VSUPL"})
            line(std::string(stem) + distance, "X X X");
    line("PATNAME", "DOE JANE");
    line("PAT_ID", "100234");
    return block;
}

// The literal is split after "\x02" because a hex escape takes every hex digit that follows.
// Written as one literal, "\x02D" would be read as a single escape.
std::string qrxMessage(const std::string& blocks) {
    return "\x02"
           "DIOPTRIXQRX\r\n" +
           blocks + "\x03";
}

// distance is VisionTest_Far or VisionTest_Near for the per-distance setters and -1 for scalar
// ones such as FusedXCyl and NearNRA.
std::string binocularText(const clsCalvetor& parser, clsBinocData::Setter setter, int distance) {
    return parser.mobjQrxBinocDataObject->text(setter, distance);
}

// The parser is reused, so the second parse must replace what the first one stored. In the first
// message, the objective block's vergences are all "X", so the subjective block's "6 10 4"
// supplies the far divergence break (the middle token, 10) and its FCC. In the second message, the
// objective "8 12 6" gives 12, and the subjective FCC is then not kept at all.
TEST_F(PhoropterTest, SubjectiveBinocularTestsCountOnlyWhenTheObjectiveBlockHadNone) {
    clsCalvetor parser;
    const std::string subjective = qrxBlock("QRX-S", {{"VDIV_F", "6 10 4"}, {"FCC", "+0.50"}});

    ASSERT_EQ(parser.ParseInputDataStream("DioptrixQrx", qrxMessage(qrxBlock("QRX") + subjective)),
              "Was OK");
    EXPECT_TRUE(parser.HasQrxSubjData());
    EXPECT_EQ(binocularText(parser, clsBinocData::DivergBreak, VisionTest_Far), "10");
    EXPECT_EQ(binocularText(parser, clsBinocData::FusedXCyl, -1), "+0.50");

    const std::string objective = qrxBlock("QRX", {{"VDIV_F", "8 12 6"}});
    ASSERT_EQ(parser.ParseInputDataStream("DioptrixQrx", qrxMessage(objective + subjective)),
              "Was OK");
    EXPECT_EQ(binocularText(parser, clsBinocData::DivergBreak, VisionTest_Far), "12");
    EXPECT_EQ(binocularText(parser, clsBinocData::FusedXCyl, -1), "");
}

// A lone NRA_PRA token leaves NearNRA empty. A phoria of "0" keeps "0" with no base. "X" gives "".
// "X 3 1" still yields the break, 3.
TEST_F(PhoropterTest, BinocularValuesThatAreOptionalOrGuarded) {
    clsCalvetor parser;
    const std::string block = qrxBlock(
        "QRX", {{"NRA_PRA", "+2.00"}, {"PHORH_F", "0"}, {"PHORV_N", "X"}, {"VINFR_N", "X 3 1"}});
    ASSERT_EQ(parser.ParseInputDataStream("DioptrixQrx", qrxMessage(block)), "Was OK");
    EXPECT_EQ(binocularText(parser, clsBinocData::NearNRA, -1), "");
    EXPECT_EQ(binocularText(parser, clsBinocData::PhoriaHorzPrs, VisionTest_Far), "0");
    EXPECT_EQ(binocularText(parser, clsBinocData::PhoriaHorzPrsBase, VisionTest_Far), "");
    EXPECT_EQ(binocularText(parser, clsBinocData::PhoriaVertPrs, VisionTest_Near), "");
    EXPECT_EQ(binocularText(parser, clsBinocData::InfraRightBreak, VisionTest_Near), "3");
}

// A vertical phoria without a base ends in the trap with step 72 and a log entry. HasQrxData stays
// false, so the sphere read earlier in the block never reached the parser's record.
TEST_F(PhoropterTest, PhoriaWithoutBaseIsATrappedErrorThatKeepsTheFormerRecord) {
    clsCalvetor parser;
    const std::string message =
        qrxMessage(qrxBlock("QRX", {{"SPH_F_R", "-1.00"}, {"PHORV_F", "2.00"}}));
    EXPECT_EQ(parser.ParseInputDataStream("DioptrixQrx", message),
              "Was unexpected error while parsing ParsePhorQrxDeviceData(0) 72");
    EXPECT_NE(errorLog().find(" Error in: ParsePhorQrxDeviceData(0)=72\r\n"), std::string::npos);
    EXPECT_FALSE(parser.HasQrxData()); // the block's record never took the member's place
}

// Unlike the trap above, a missing tag returns the invalid text, yet the sphere read before the
// failure is in the parser's record.
TEST_F(PhoropterTest, MissingTagStillHandsOverWhatTheBlockRead) {
    clsCalvetor parser;
    const std::string message =
        qrxMessage(qrxBlock("QRX", {{"SPH_F_R", "-1.00"}, {"PD_B", std::nullopt}}));
    EXPECT_EQ(parser.ParseInputDataStream("DioptrixQrx", message),
              "Was invalid or incomplete device message GetAutoPhorDataText() Tag=PD_B s=3");
    EXPECT_TRUE(parser.HasQrxData());
    EXPECT_EQ(parser.mobjQrxDataObject->text(clsQrxData::Sphere, rightOD), "-1.00");
}

// The LM block leaves out accommodation, binocular-acuity, binocular-test and patient lines and
// still parses. Its sphere lands in the lensmeter record, not the QRX one.
TEST_F(PhoropterTest, OtherDeviceBlocksNeedNoAccommodationAndNoBinocularTests) {
    clsCalvetor parser;
    Overrides lensmeter{{"ACC_R", std::nullopt}, {"ACC_L", std::nullopt}, {"SPH_F_R", "-3.00"}};
    for (const char* tag :
         {"VA_SF_B", "NRA_PRA", "FCC", "PHORH_F", "VDIV_F", "VSUPL_N", "PATNAME", "PAT_ID"})
        lensmeter[tag] = std::nullopt;
    ASSERT_EQ(parser.ParseInputDataStream("DioptrixQrx",
                                          qrxMessage(qrxBlock("QRX") + qrxBlock("LM", lensmeter))),
              "Was OK");
    EXPECT_EQ(parser.mobjLMDataObject->text(clsLMData::SPSphere, rightOD), "-3.00");
}

// qrxBlock never writes keratometry lines, so the AR block fails at K_R1_R. The sphere read before
// that point is kept in the autorefractor record.
TEST_F(PhoropterTest, AutorefractorBlockNeedsTheKeratometryLinesOfEachEye) {
    clsCalvetor parser;
    Overrides autorefractor{{"ACC_R", std::nullopt}, {"ACC_L", std::nullopt}, {"SPH_F_R", "-3.00"}};
    EXPECT_EQ(parser.ParseInputDataStream(
                  "DioptrixQrx", qrxMessage(qrxBlock("QRX") + qrxBlock("AR", autorefractor))),
              "Was invalid or incomplete device message GetAutoPhorDataText() Tag=K_R1_R s=3");
    EXPECT_EQ(parser.mobjARDataObject->text(clsARData::Sphere, rightOD), "-3.00");
}

// With nothing after the block id, the first getter has no data position (as in the position-0
// test) and ends in the text getter's trap. Neither message has STX or ETX framing, and both still
// reach the block.
TEST_F(PhoropterTest, BlockHeaderEndingTheMessageFailsInTheFirstGetter) {
    clsCalvetor parser;
    EXPECT_EQ(parser.ParseInputDataStream("AutoDioptrixMS", "AUTODIOPTRIX\r\nDATA\r\nAP\r\n"),
              unexpectedPrefix("GetAutoPhorDataText", "SPH_F_R") + "3");
    EXPECT_EQ(parser.ParseInputDataStream("DioptrixQrx", "DIOPTRIXQRX\r\nDATA\r\nQRX\r\n"),
              unexpectedPrefix("GetAutoPhorDataText", "SPH_F_R") + "3");
}

// One automated-phoropter block with every tag and zero values.
std::string phoropterBlock(std::string_view id, std::string_view vertexTag,
                           std::string_view pupilTag) {
    // Every line has the value 0. The caller picks the names of the vertex and pupil lines.
    std::string block = "DATA\r\n" + std::string(id) + "\r\n";
    for (const char* eye : {"R", "L"})
        for (const char* stem :
             {"SPH_F_", "SPH_N_", "CYL_", "AXIS_", "PRISM_", "ACC_", "VIS_S_", "VIS_C_", "PD_"})
            block += std::string(stem) + eye + ": 0\r\n";
    for (const std::string_view tag : {vertexTag, pupilTag, std::string_view("BLUR"),
                                       std::string_view("VIS_S_B"), std::string_view("VIS_C_B")})
        block += std::string(tag) + ": 0\r\n";
    return block + "PATNAME: DOE JANE\r\nPAT_ID: 100234\r\n";
}

// A VI block followed by an LM block ends in the trap at step 24 of block index 2, with error
// number 91 in the log. HasAuPhData is still true, so the VI block's values were kept.
TEST_F(PhoropterTest, OptavistLensmeterBlockReachesAMissingRecord) {
    clsCalvetor parser;
    const std::string message =
        "OPT500\r\n" + phoropterBlock("VI", "HSA", "PD_G") + phoropterBlock("LM", "HSA", "PD_G");
    EXPECT_EQ(parser.ParseInputDataStream("Optavist500", message),
              "Was unexpected error while parsing ParseAutoPhorDeviceData(2) 24");
    EXPECT_NE(errorLog().find(" Error in: ParseAutoPhorDeviceData(2)=24\r\n      Error Num=91"),
              std::string::npos);
    EXPECT_TRUE(parser.HasAuPhData());
}

// With 32768 spaces appended, both entry points fail in their own trap with number 1.
TEST_F(PhoropterTest, OverlongMessageFailsInTheEntryTrap) {
    clsCalvetor parser;
    const std::string message = qrxMessage(qrxBlock("QRX")) + std::string(32768, ' ');
    EXPECT_EQ(parser.ParseInputDataStream("DioptrixQrx", message),
              "Was unexpected error while parsing ParsePhorQrxData() 1");
    EXPECT_EQ(parser.ParseInputDataStream("Optavist500", "OPT500" + message),
              "Was unexpected error while parsing ParseAutoPhorData() 1");
}

} // namespace
} // namespace calvetor
