// The text and number helpers every parser and record relies on.
#include "calvetor/runtime_error.hpp"
#include "core/text.hpp"
#include "support/library_fixture.hpp"

#include <gtest/gtest.h>

namespace calvetor {
namespace {

using TextHelpers = testing::LibraryTest;

struct FormatCase {
    void (*format)(std::string&);
    const char* given;
    const char* expected;
};

TEST_F(TextHelpers, ValueFormattersNormaliseSignsZeroWordsAndAxisDigits) {
    const FormatCase cases[] = {
        {FormatSphere, "+0.00", "Plano"},
        {FormatSphere, "  2", "+2"},
        {FormatSphere, "", ""},
        {FormatSphere, "-0.50", "-0.50"},
        {FormatSphere, " 1.25 ", "+1.25"},
        {FormatSphere, "+1.25", "+1.25"},
        {FormatSphere, "abc", "Plano"},
        {FormatCylinder, "0", "Sphere"},
        {FormatCylinder, "0.75", "+0.75"},
        {FormatAxis, "180", "180"},
        {FormatAxis, "7", "007"},
        {FormatAxis, "45", "045"},
        {FormatAxis, "0", "180"},
        {FormatAxis, "000", "180"},
        {FormatAxis, "x", "180"},
        {FormatAxis, "", ""},
        {FormatAxis, " 7", "0 7"}, // not trimmed
        {BlankZeroValue, "0", ""},
        {BlankZeroValue, "20/25", "20/25"},
        {BlankZeroValue, "0.0", ""},
        {BlankZeroValue, "", ""},
    };
    for (const auto& c : cases) {
        std::string value = c.given;
        c.format(value);
        EXPECT_EQ(value, c.expected) << "given '" << c.given << "'";
    }
}

TEST_F(TextHelpers, ValueReadsTheLeadingNumberWithAPointWhateverTheLocale) {
    useDecimalSeparator(",");
    const std::pair<const char*, double> cases[] = {
        {"1.25", 1.25}, {"1,25", 1.0},    {" -1.5e2x", -150.0}, {"1 2", 12.0},
        {"abc", 0.0},   {"", 0.0},        {"12deg", 12.0},      {".5", 0.5},
        {"+3", 3.0},    {"\t\n-2", -2.0}, {"1e", 1.0},          {"-", 0.0},
    };
    for (const auto& [text, value] : cases)
        EXPECT_DOUBLE_EQ(valueOf(text), value) << text;
}

TEST_F(TextHelpers, NumericTestFollowsTheUsersDecimalSeparator) {
    EXPECT_TRUE(IsNumericText("1.25"));
    EXPECT_FALSE(IsNumericText("1,25"));
    useDecimalSeparator(",");
    EXPECT_TRUE(IsNumericText("1.25"));
    EXPECT_TRUE(IsNumericText("1,25"));
    for (const char* text : {" -2 ", "+0.5", "3", "1e3"})
        EXPECT_TRUE(IsNumericText(text)) << text;
    for (const char* text : {"", " ", "-", "1.2.3", "BU", "2d", "--1"})
        EXPECT_FALSE(IsNumericText(text)) << text;
}

TEST_F(TextHelpers, SplitTokensDropsEmptyPiecesAndOptionallyJoinsLoneSigns) {
    Tokens tokens;
    EXPECT_TRUE(SplitTokens("  -  1.25   2", " ", true, tokens));
    EXPECT_EQ(tokens, (Tokens{"-1.25", "2"}));
    EXPECT_TRUE(SplitTokens("  -  1.25   2", " ", false, tokens));
    EXPECT_EQ(tokens, (Tokens{"-", "1.25", "2"}));
    // A sign before a word stays apart; the last token is always copied.
    EXPECT_TRUE(SplitTokens("+ BU -", " ", true, tokens));
    EXPECT_EQ(tokens, (Tokens{"+", "BU", "-"}));
    // A last token joined to its sign is consumed, not copied once more.
    EXPECT_TRUE(SplitTokens("2 - 1.25", " ", true, tokens));
    EXPECT_EQ(tokens, (Tokens{"2", "-1.25"}));
    // The delimiter matches without regard to case.
    EXPECT_TRUE(SplitTokens("1X2x3", "x", false, tokens));
    EXPECT_EQ(tokens, (Tokens{"1", "2", "3"}));
    EXPECT_FALSE(SplitTokens("    ", " ", true, tokens));
    EXPECT_TRUE(tokens.empty());
}

TEST_F(TextHelpers, LineWalkingFindsLinesAndRefusesToRunPastTheEnd) {
    const std::string message = "one\r\ntwo\r\nthree\r\n";
    EXPECT_EQ(PosAfterNthDelimiter(1, message, kCrLf, 1), 6);
    EXPECT_EQ(PosAfterNthDelimiter(1, message, kCrLf, 2), 11);
    // From the last line, the next line break ends the text: no position.
    EXPECT_EQ(PosAfterNthDelimiter(11, message, kCrLf, 1), 0);
    EXPECT_EQ(PosAfterNthDelimiter(1, message, kCrLf, 0), 0);
    EXPECT_EQ(PosAfterNthDelimiter(18, message, kCrLf, 1), 0);
    EXPECT_EQ(GetTextToDelimiter(6, message, kCrLf), "two");
    EXPECT_EQ(GetTextToDelimiter(1, "no break", kCrLf), "no break");
}

// Control characters and blanks an instrument sends after its message never
// reach a value; before a frame's end character (ETX) line breaks and blanks
// still belong to the message's layout.
TEST_F(TextHelpers, TextsStopWhereTheMessageEnds) {
    using namespace std::string_literals;
    struct Case {
        std::string text;
        long start;
        std::string_view delimiter;
        std::string piece;
    };
    const Case cases[] = {
        {"PD= 62\r\r\r", 5, kCrLf, "62"},
        {"PD= 62\r\r\n", 5, kCrLf, "62"},
        {"PD= 62\0\0"s, 5, kCrLf, "62"},
        {"PD= 62\x1A\x03", 5, kCrLf, "62"},
        {"(R) 15.9     \r\x03", 4, "\r", " 15.9     "}, // a blank last column
        {"(R) 15.9     ", 4, "\r", " 15.9     "},
        {"A 1\t 2\r\nB 3\r\n", 1, kCrLf, "A 1\t 2"}, // inside the message
        {"A\r\n\x03\r\nB\r\n", 4, kCrLf, "\x03"},
        {"A\r\n \x03", 4, kCrLf, " "},
        {"A\r\n\n\x03", 4, "\r", "\n"},
        {"A\r\n\x03   ", 4, kCrLf, ""},
        {"A\r\n\x1A\x03", 4, kCrLf, ""},
        {"A\r\n   \r\n", 4, kCrLf, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GetTextToDelimiter(c.start, c.text, c.delimiter), c.piece) << c.text;

    // The empty last line belongs to the message; the ETX (position 6) and
    // what follows it do not.
    const std::pair<long, bool> positions[] = {{0, true},  {2, false}, {4, false},
                                               {5, false}, {6, true},  {8, true}};
    const std::string framed = "A\r\n\r\n\x03\r\n";
    for (const auto& [position, past] : positions)
        EXPECT_EQ(isPastMessageEnd(position, framed), past) << position;
    EXPECT_TRUE(isPastMessageEnd(4, "A\r\n\r\n"));
    EXPECT_TRUE(isPastMessageEnd(4, "A\r\n\x1A\x03"));
    EXPECT_FALSE(isPastMessageEnd(4, "A\r\nB\x03"));
}

TEST_F(TextHelpers, SmallTextRewrites) {
    EXPECT_EQ(StripNonNumeric("Ax=120deg"), "120");
    EXPECT_EQ(StripNonNumeric("-3mm"), "-3");
    EXPECT_EQ(StripNonNumeric("15."), "15.");
    EXPECT_EQ(StripNonNumeric("abc"), "");
    EXPECT_EQ(CommaToPoint("1,5,6"), "1.5,6");
    EXPECT_EQ(PointToLocaleSeparator(",", "1.5.6"), "1,5.6");
}

TEST_F(TextHelpers, TooLongMessagesOverflowInsteadOfWrapping) {
    EXPECT_NO_THROW(checkMessageLength(std::string(kMaxMessageLength, 'x')));
    try {
        checkMessageLength(std::string(kMaxMessageLength + 1, 'x'));
        FAIL() << "no overflow";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.number(), errors::kOverflow);
    }
}

} // namespace
} // namespace calvetor
