// Eye letters, braces, prism components and the "tag: value" getters.
#include "core/parse_helpers.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

namespace calvetor {
namespace {

using ParseHelpers = testing::LibraryTest;

TEST_F(ParseHelpers, EyeSideComesFromTheFirstLetterOfAnEyeWord) {
    // Only the first letter counts, and only in upper case. R or D gives 0; L, G, I, S or E gives
    // 1; a lower-case word, an empty text or any other letter gives -1.
    const std::pair<const char*, int> cases[] = {
        {"Right", 0},    {"Droit", 0},    {"Links", 1},  {"Gauche", 1}, {"Izq", 1},
        {"Sinistro", 1}, {"Esquerdo", 1}, {"right", -1}, {"", -1},      {"X", -1},
    };
    for (const auto& [text, eye] : cases)
        EXPECT_EQ(GetEyeSideFromText(text), eye) << text;
}

TEST_F(ParseHelpers, StripBracesKeepsTheValueBetweenBraceAndStar) {
    const std::pair<std::string, std::string> cases[] = {
        {"{15*}", "15"}, {"{15}", "15"}, {"15", "15"}, {"", ""}, {"x{ 12.5 }y", " 12.5 "},
    };
    // StripBraces rewrites its argument in place and also returns it. For "x{ 12.5 }y", the text
    // outside the braces goes while the blanks inside stay.
    for (auto [given, expected] : cases) {
        std::string text = given;
        EXPECT_EQ(StripBraces(text), expected) << given;
        EXPECT_EQ(text, expected);
    }
}

struct PrismCase {
    const char* angle;
    bool leftEye;
    // Resolution rewrites the four input tokens in place into this order.
    Tokens expected; // V, vertical base, H, horizontal base
};

TEST_F(ParseHelpers, PrismAtCardinalAnglesTakesItsBaseFromTheTruncatedPiSign) {
    const PrismCase cases[] = {
        {"270", false, {"1.00", "BD", "0.00", "BO"}}, {"270", true, {"1.00", "BD", "0.00", "BI"}},
        {"90", false, {"1.00", "BU", "0.00", "BI"}},  {"180", false, {"0.00", "BU", "1.00", "BO"}},
        {"180", true, {"0.00", "BU", "1.00", "BI"}},  {"360", false, {"0.00", "BD", "1.00", "BI"}},
        {"45", false, {"0.71", "BU", "0.71", "BI"}},
    };
    for (const auto& c : cases) {
        // The input form is amount, "d", angle, "ax". For 45 degrees and amount 1.00, each part is
        // 1.00 × 0.7071, which rounds to 0.71. A right eye gets BO at 180 and 270, a left eye gets
        // BI. At 360 the vertical part prints 0.00 yet its base is BD.
        Tokens tokens{"1.00", "d", c.angle, "ax"};
        ResolvePrismAmountUnitAngle(tokens, c.leftEye);
        EXPECT_EQ(tokens, c.expected) << c.angle << (c.leftEye ? " left" : " right");
    }
}

TEST_F(ParseHelpers, PrismResolutionLeavesTokensThatFailItsInputCheck) {
    // A unit other than "d", a last word other than "ax", a non-numeric amount, or only three
    // tokens all leave the tokens unchanged.
    for (Tokens tokens : {Tokens{"1.00", "p", "90", "ax"}, Tokens{"1.00", "d", "90", "deg"},
                          Tokens{"x", "d", "90", "ax"}, Tokens{"1.00", "d", "90"}}) {
        const Tokens before = tokens;
        ResolvePrismAmountUnitAngle(tokens, false);
        EXPECT_EQ(tokens, before);
    }
}

TEST_F(ParseHelpers, OtherPrismLayoutsOrderTheirComponentsAsTheirReadersExpect) {
    Tokens amountAngleBase{"2", "180", "B"};
    ResolvePrismAmountAngleBase(amountAngleBase, true);
    // Angle 180 on a left eye gives base-in. Here the letter comes before its amount and the
    // horizontal pair comes first, in the form {"I", "2.00", "U", "0.00"}.
    EXPECT_EQ(amountAngleBase, (Tokens{"I", "2.00", "U", "0.00"}));

    Tokens labelled{"Pr", "2", "90"};
    ResolvePrismLabelAmountAngle(labelled, false);
    EXPECT_EQ(labelled, (Tokens{"Pr", "0.00", "I", "2.00", "U"}));
}

TEST_F(ParseHelpers, PrismLetterTokensSplitIntoLetterAndAmount) {
    Tokens tokens{"O2.50", "U1.00"};
    SplitPrismLetterTokens(tokens);
    // A token made of one of these base letters followed by an amount splits into two.
    EXPECT_EQ(tokens, (Tokens{"O", "2.50", "U", "1.00"}));
    Tokens untouched{"2.50", "X1", "I"};
    SplitPrismLetterTokens(untouched);
    // "X1" is not split, and a lone "I" stays as it is.
    EXPECT_EQ(untouched, (Tokens{"2.50", "X1", "I"}));
}

TEST_F(ParseHelpers, TagGettersReadTheValueAfterTheColon) {
    const std::string message = "SPH: -1.25\r\nPRISM: 2.0 BI\r\nNONE: 0\r\nPAIR: 1 2\r\nEMPTY:\r\n";
    // The position is 1-based. After reading "sph", it moves from 1 to 5, just past "SPH:", and
    // the next getter searches on from there. The tag matches without regard to case.
    long position = 1;
    std::string value, amount, base;
    EXPECT_EQ(GetAutoPhorValue(position, message, "sph", value), "Was OK");
    EXPECT_EQ(value, "-1.25");
    EXPECT_EQ(position, 5);
    EXPECT_EQ(GetAutoPhorPrism(position, message, "PRISM", amount, base), "Was OK");
    EXPECT_EQ(amount, "2.0");
    // From "BI", only the first letter "B" is kept as the base.
    EXPECT_EQ(base, "B");
    EXPECT_EQ(GetAutoPhorPrism(position, message, "NONE", amount, base), "Was OK");
    // A value of 0 gives an empty amount rather than "0".
    EXPECT_EQ(amount, "");
    EXPECT_EQ(GetAutoPhorValue(position, message, "PAIR", value),
              "Was invalid or incomplete device message GetAutoPhorValue() Tag=PAIR s=9");
    Tokens tokens;
    EXPECT_EQ(GetPhorQrxValue(position, message, "EMPTY", tokens),
              "Was invalid or incomplete device message GetPhorQrxValue() Tag=EMPTY s=7");
}

TEST_F(ParseHelpers, TagGetterFailuresNameTheirStep) {
    const std::string message = "SPH: -1.25\r\nAXIS 90\r\n";
    // Position 6 lies past "SPH", so a search starting there does not find that tag.
    long position = 6;
    std::string text;
    // The tag stands only before the position.
    EXPECT_EQ(GetAutoPhorDataText(position, message, "SPH", text),
              "Was invalid or incomplete device message GetAutoPhorDataText() Tag=SPH s=3");
    position = 1;
    // "AXIS" is found but has no colon, and it fails at a later step than a missing tag does.
    EXPECT_EQ(GetAutoPhorDataText(position, message, "AXIS", text),
              "Was invalid or incomplete device message GetAutoPhorDataText() Tag=AXIS s=5");
    EXPECT_EQ(errorLog(), "");
}

TEST_F(ParseHelpers, PrismGetterOnAnEmptyValueEndsInItsTrap) {
    long position = 1;
    std::string amount, base;
    // An empty prism value falls into the trap, not into a layout failure. Only the start of the
    // result is fixed, and the trap also writes to the log.
    const std::string result = GetAutoPhorPrism(position, "PRISM:\r\n", "PRISM", amount, base);
    EXPECT_EQ(result.rfind("Was unexpected error while parsing GetAutoPhorPrism() Tag=PRISM s=", 0),
              0u)
        << result;
    EXPECT_NE(errorLog().find("Error in: GetAutoPhorPrism="), std::string::npos);
}

TEST_F(ParseHelpers, FixedColumnRefractionSplitsAtItsColumns) {
    //                  12345678901234567890
    const std::string line = "R  -1.25 -0.50 175";
    Tokens tokens;
    // On the aligned line, the fields take columns 3–9, 11–16 and 18–20. This line is 18
    // characters long and has its values elsewhere, so it fails and leaves tokens empty.
    EXPECT_FALSE(SplitFixedSphCylAxis(line, tokens));
    EXPECT_TRUE(tokens.empty());
    //                                  12345678901234567890
    EXPECT_TRUE(SplitFixedSphCylAxis("R  -1.25   -0.50 175", tokens));
    // The fields are cut at fixed columns and keep their blanks, so " -1.25 " keeps one blank on
    // each side.
    EXPECT_EQ(tokens, (Tokens{" -1.25 ", " -0.50", "175"}));
}

TEST_F(ParseHelpers, VisiquantPrismFieldsArePlanoPolarOrRectangular) {
    Tokens tokens;
    EXPECT_TRUE(GetVisiquantPrismTokens("Pl  ", tokens));
    // A plano field on its own gives a single empty token.
    EXPECT_EQ(tokens, (Tokens{""}));
    //                               1234567890123
    EXPECT_TRUE(GetVisiquantPrismTokens("Pr  2.00  90", tokens));
    EXPECT_EQ(tokens, (Tokens{"Pr", "0.00", "I", "2.00", "U"}));
    //                               1234567890123456
    EXPECT_TRUE(GetVisiquantPrismTokens("Pl I1.50  D0.50 ", tokens));
    // In rectangular letter-and-amount fields, the amount comes before its letter, the label stays
    // first, and the blanks between the fields are dropped.
    EXPECT_EQ(tokens, (Tokens{"Pl", "1.50", "I", "0.50", "D"}));
}

} // namespace
} // namespace calvetor
