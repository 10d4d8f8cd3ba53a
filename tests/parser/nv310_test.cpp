// NV310 rules the corpus does not show well: the trap for oversized messages
// and the error log entry it leaves, the step marker of each layout failure.
#include "core/calvetor.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

namespace calvetor {
namespace {

using NV310 = testing::LibraryTest;

TEST_F(NV310, AMessageTooLongForPositionArithmeticIsAnUnexpectedError) {
    clsCalvetor parser;
    // The banner followed by 40000 blanks on one unterminated line.
    const std::string message = "Calvetor NV310\r\n" + std::string(40000, ' ');
    EXPECT_EQ(parser.ParseInputDataStream("NV-310", message),
              "Was unexpected error while parsing ParseNV310Data() 1");
    // The entry opens with a line break, then gives the date and time from the clock in
    // logDateText and longTimeText form. Next come the routine and number, and on the next line
    // the error number and its name. The routine is written "ParseNV310data" here but
    // "ParseNV310Data()" in the result.
    EXPECT_EQ(errorLog(), "\r\n07-04-2026  14:05:09 Error in: ParseNV310data=1\r\n"
                          "      Error Num=6  Overflow\r\n");
}

TEST_F(NV310, LensTypesAreMappedToTheirFamilies) {
    // UF and MF become SF; PL, VP and LP become PAL; BF stays BF. An empty code and the lower-case
    // "mf" are stored unchanged, so the mapping is case-sensitive.
    const std::pair<const char*, const char*> cases[] = {
        {"UF", "SF"},  {"MF", "SF"}, {"PL", "PAL"}, {"VP", "PAL"},
        {"LP", "PAL"}, {"BF", "BF"}, {"", ""},      {"mf", "mf"},
    };
    for (const auto& [given, stored] : cases) {
        clsCalvetor parser;
        // Three filler lines after the banner put "Lens :" on the fifth line, which needs no
        // version, separator or date content to be read.
        const std::string message =
            std::string("Calvetor NV310\r\n\r\n\r\n\r\nLens : ") + given + "\r\n";
        ASSERT_EQ(parser.ParseInputDataStream("NV-310", message), "Was OK");
        EXPECT_EQ(parser.mobjLMDataObject->text(clsLMData::LensType, -1), stored) << given;
    }
}

// A report cut or altered at one line: the step marker of every layout
// failure the corpus does not show.
TEST_F(NV310, EachLayoutFailureNamesItsStage) {
    // The heading runs through "No. 1". The cases below each add the next expected line, and the
    // first case stops one line earlier.
    const std::string heading = "Calvetor NV310\r\nv1\r\n--\r\nNo. 1\r\n";
    const std::string eye = "Lens : SF\r\nRight\r\n S C A\r\n";
    const std::string sphCylAxis = "-1.00 -0.50 90\r\n";
    const std::string contactLens = "CL : -1.00 -0.50 90\r\n";
    const std::string equivalent = "SE : -1.25\r\n";
    const std::string invalid = "Was invalid or incomplete device message ";
    // Most cuts give the invalid-message text with a step number. A sphere, cylinder and axis line
    // with two values, or a CL line with too few values, instead gives a plain sentence naming the
    // eye.
    const std::pair<std::string, std::string> cases[] = {
        {"Calvetor NV310\r\nv1\r\n--\r\n", invalid + "ParseNV310Data() s=5"},
        {heading, invalid + "ParseNV310Data() s=8"},
        {heading + "date\r\nLens : SF\r\nRight\r\n", invalid + "ParseNV310EyeData() s=4"},
        {heading + "date\r\n" + eye + "-1.00 -0.50\r\n",
         "Failed to parse Right eye sphere, cyl, axis data"},
        {heading + "date\r\n" + eye + sphCylAxis, invalid + "ParseNV310EyeData() s=33"},
        {heading + "date\r\n" + eye + sphCylAxis + "CL : -1.00 -0.50\r\n",
         "Failed to parse Right eye contact lens data"},
        {heading + "date\r\nLens : SF\r\nLeft\r\n S C A\r\n" + sphCylAxis + "CL : 1\r\n",
         "Failed to parse Left eye contact lens data"},
        {heading + "date\r\n" + eye + sphCylAxis + contactLens,
         invalid + "ParseNV310EyeData() s=53"},
        {heading + "date\r\n" + eye + sphCylAxis + contactLens + equivalent,
         invalid + "ParseNV310EyeData() s=86"},
        {heading + "date\r\n" + eye + sphCylAxis + contactLens + equivalent + "P : 1.00 BU\r\n",
         invalid + "ParseNV310EyeData() s=80"},
        {heading + "date\r\n" + eye + sphCylAxis + contactLens + equivalent + "P :\r\n",
         invalid + "ParseNV310EyeData() s=80"},
    };
    // Each case gets a fresh parser. The message is printed on failure because the cases differ
    // only in their text.
    for (const auto& [message, result] : cases) {
        clsCalvetor parser;
        EXPECT_EQ(parser.ParseInputDataStream("NV-310", message), result) << message;
    }
    // None of these failures passes through the trap, so the log stays empty.
    EXPECT_EQ(errorLog(), "");
}

TEST_F(NV310, PrismTokensWithoutUnitAndAxisWordsAreStoredUnconverted) {
    clsCalvetor parser;
    // "Lens SF" has no colon. The prism line carries two amount-and-base pairs with no "d" unit or
    // "ax" word.
    const std::string message = "Calvetor NV310\r\nv1\r\n--\r\ndate\r\nLens SF\r\nLeft\r\n"
                                "S C A\r\n-1.00 -0.50 90\r\nCL : -1.00 -0.50 90\r\nSE : -1.25\r\n"
                                "P : 1.50 BU 2.00 BO\r\nADD : 2.00\r\n";
    ASSERT_EQ(parser.ParseInputDataStream("NV-310", message), "Was OK");
    const clsLMData& lm = *parser.mobjLMDataObject;
    EXPECT_EQ(lm.text(clsLMData::VPrism, leftOS), "1.50");
    // The base word "BU" is stored without its B, so only "U" remains, and likewise "BO" becomes
    // "O".
    EXPECT_EQ(lm.text(clsLMData::VBase, leftOS), "U");
    EXPECT_EQ(lm.text(clsLMData::HPrism, leftOS), "2.00");
    EXPECT_EQ(lm.text(clsLMData::HBase, leftOS), "O");
    // A lens-type line without ":" sets no lens type and is no error.
    EXPECT_EQ(lm.text(clsLMData::LensType, -1), "");
}

} // namespace
} // namespace calvetor
