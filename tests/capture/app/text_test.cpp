/*
 * Checks the text helpers: conversion between Windows-1252 and UTF-8, splitting, trimming,
 * leading-integer parsing, and the escaping applied before text reaches a log.
 */
#include "app/text.hpp"

#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

TEST(SingleByteText, ConvertsBetweenWindows1252AndUtf8) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},       {"\xE9", "\xC3\xA9"}, // é
        {"\x80", "\xE2\x82\xAC"},                       // euro sign
        {"\x9F", "\xC5\xB8"},                           // Y with diaeresis
        {"\x81", "\xC2\x81"},                           // a code the code page leaves undefined
    };
    for (const auto& [single, utf8] : cases) {
        EXPECT_EQ(utf8FromSingleByte(single), utf8);
        EXPECT_EQ(singleByteFromUtf8(utf8), single);
    }
    // A character with no Windows-1252 byte becomes a single '?', whether it takes three UTF-8
    // bytes or four. A lone lead byte and an invalid byte become '?' too.
    EXPECT_EQ(singleByteFromUtf8("\xE6\x97\xA5 \xF0\x9F\x98\x80"), "? ?");
    EXPECT_EQ(singleByteFromUtf8("bad \xC3 end \xFF"), "bad ? end ?");
}

TEST(TextHelpers, SplitTrimAndNumbers) {
    // Empty fields between adjacent separators are kept, and an empty input yields one empty field
    // rather than none.
    EXPECT_EQ(split("a::b", ':'), (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(split("", ':'), (std::vector<std::string>{""}));
    // trim keeps the trailing space and tab here, while trimBlanks strips spaces and tabs from
    // both ends.
    EXPECT_EQ(trim("  a b \t"), "a b \t");
    EXPECT_EQ(trimBlanks("\t a b \t"), "a b");
    EXPECT_EQ(leadingInteger(" 12abc"), 12);
    EXPECT_EQ(leadingInteger("-3"), -3);
    EXPECT_EQ(leadingInteger("x1"), 0);
    // Digits after leading spaces are read up to the first non-digit. No leading digit gives 0,
    // and a value too large clamps to LONG_MAX.
    EXPECT_EQ(leadingInteger("99999999999999999999999"), LONG_MAX);
}

TEST(TextHelpers, LogSafeShowsEveryControlCharacterAndKeepsTheRest) {
    // CR and LF become <0x0D><0x0A>, so a logged name cannot start a line that looks like a new
    // entry.
    EXPECT_EQ(logSafe("order\r\n12:00  Error in: forged.xml"),
              "order<0x0D><0x0A>12:00  Error in: forged.xml");
    // NUL, ESC and DEL are escaped too. The explicit length keeps the embedded NUL in the string.
    EXPECT_EQ(logSafe(std::string("a\0b\x1B[2J\x7F", 8)), "a<0x00>b<0x1B>[2J<0x7F>");
    // Bytes at or above 0x80, and text that already reads "<0x0A>", pass through unchanged.
    EXPECT_EQ(logSafe("\xE9t\xE9 <0x0A>.xml"), "\xE9t\xE9 <0x0A>.xml");
}

} // namespace
} // namespace calvetor::capture
