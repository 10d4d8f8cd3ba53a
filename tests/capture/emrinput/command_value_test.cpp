/*
 * Checks the number helpers behind the device commands. FormatCommandValue turns a value into
 * fixed-width text, ReadLeadingNumber takes a number from the start of document text, and
 * VisiquantChecksum sums a message's bytes. Each of them throws RuntimeError for a value out of
 * range.
 */
#include "calvetor/runtime_error.hpp"
#include "emrinput/command_value.hpp"
#include "emrinput/visiquant_checksum.hpp"

#include <gtest/gtest.h>

#include <string>

namespace calvetor::capture {
namespace {

struct FormatCase {
    double value;
    std::int16_t width, decimals;
    bool showPlus;
    const char* expected;
};

// With showPlus the first column is the sign and the rounded number fills the rest: 2 at width 6
// gives '+ 2.00'. The sign is '+', '-', or blank for zero. Without showPlus the number is
// right-aligned in the whole width and only a minus appears. A zero with no decimals gives empty
// text, so 0.4 prints nothing while 0.5 rounds to 1.
TEST(FormatCommandValueTest, SignFirstThenTheRoundedNumberRightAligned) {
    const FormatCase cases[] = {
        {-1.25, 6, 2, true, "- 1.25"},
        {2, 6, 2, true, "+ 2.00"},
        {0, 6, 2, true, "  0.00"},
        {90, 3, 0, false, " 90"},
        {0, 3, 0, false, ""},
        {0.5, 6, 2, true, "+ 0.50"},
        {2.5, 6, 2, false, "  2.50"},
        {63.5, 4, 1, false, "63.5"},
        {6.25, 4, 1, false, " 6.3"},
        // Halves away from zero, taken at the decimal value as written.
        {0.125, 6, 2, false, "  0.13"},
        {1.005, 6, 2, false, "  1.01"},
        {-2.675, 6, 2, true, "- 2.68"},
        {0.1 + 0.2, 6, 2, false, "  0.30"},
        {9.995, 6, 2, true, "+10.00"},
        {0.5, 3, 0, false, "  1"},
        {0.4, 3, 0, false, ""},
        {179.6, 6, 0, false, "   180"},
        // A value below zero keeps its sign even when it rounds to zero.
        {-0.001, 6, 2, true, "- 0.00"},
        // A longer text is not cut.
        {1234.5, 6, 2, true, "+1234.50"},
        {-100, 3, 0, false, "-100"},
        {1e20, 6, 0, false, "100000000000000000000"},
        {1e-20, 6, 2, false, "  0.00"},
    };
    for (const FormatCase& c : cases)
        EXPECT_EQ(FormatCommandValue(c.value, c.width, c.decimals, c.showPlus), c.expected)
            << c.value << " " << c.width << " " << c.decimals;
}

// Ten times 1e308 is beyond double and becomes infinity, which is reported as kOverflow.
TEST(FormatCommandValueTest, ANumberBeyondDoubleIsAnOverflow) {
    try {
        FormatCommandValue(1e308 * 10, 6, 2, true);
        FAIL() << "no overflow";
    } catch (const RuntimeError& error) {
        EXPECT_EQ(error.number(), errors::kOverflow);
    }
}

// Leading blanks, one sign and digits with at most one point are read, and reading stops at
// anything else. So '1,5' gives 1 and '1e3' gives 1. Text without a number at its start, such as
// 'Plano' or '+ 1', gives 0.
TEST(ReadLeadingNumberTest, TakesTheNumberAtTheStartOfTheText) {
    const std::pair<const char*, double> cases[] = {
        {"+1.25", 1.25}, {"-0.75", -0.75}, {"1,5", 1},       {"", 0},
        {"  \t42", 42},  {"12mm", 12},     {"1.2.3", 1.2},   {".5", 0.5},
        {"-.25", -0.25}, {"7.", 7},        {"Plano", 0},     {"-", 0},
        {".", 0},        {"+ 1", 0},       {"0001.50", 1.5}, {"1e3", 1},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_DOUBLE_EQ(ReadLeadingNumber(text), expected) << '"' << text << '"';
}

TEST(ReadLeadingNumberTest, ANumberTooLargeForDoubleIsAnOverflowATinyOneZero) {
    EXPECT_THROW(ReadLeadingNumber(std::string(400, '9')), RuntimeError);
    EXPECT_EQ(ReadLeadingNumber("0." + std::string(400, '0') + "1"), 0);
}

// '*' and '@' are 42 and 64, a sum of 106, written 6A. Each byte counts from 0 to 255, so two 0xFF
// bytes give 510, written 1FE. The sum is written without leading zeros, and one more than 32767
// throws.
TEST(VisiquantChecksumTest, SumsTheSingleByteCodesInUpperCaseHexadecimal) {
    EXPECT_EQ(VisiquantChecksum("*@"), "6A");
    EXPECT_EQ(VisiquantChecksum(""), "0");
    EXPECT_EQ(VisiquantChecksum("\xFF\xFF"), "1FE");
    // 32767 is the largest sum a 16-bit signed sum holds.
    EXPECT_EQ(VisiquantChecksum(std::string(128, '\xFF') + std::string(1, '\x7F')), "7FFF");
    EXPECT_THROW(VisiquantChecksum(std::string(128, '\xFF') + std::string(1, '\x80')),
                 RuntimeError);
}

} // namespace
} // namespace calvetor::capture
