// Letter case and trimming that the library and the capture program share.
#include "calvetor/single_byte_text.hpp"

#include <gtest/gtest.h>

#include <clocale>

namespace calvetor {
namespace {

TEST(SingleByteText, FoldsAsciiAndLatin1LettersOnly) {
    EXPECT_EQ(upperCase("abc xyz \xE9\xE0\xFE"), "ABC XYZ \xC9\xC0\xDE");
    // Multiplication and division signs, sharp s and y with diaeresis have no
    // single-byte capital; digits and controls stay.
    EXPECT_EQ(upperCase("\xF7\xD7\xDF\xFF"
                        "09\r"),
              "\xF7\xD7\xDF\xFF"
              "09\r");
    EXPECT_TRUE(equalsNoCase("Caf\xE9", "CAF\xC9"));
    EXPECT_FALSE(equalsNoCase("\xF7", "\xD7"));
    EXPECT_FALSE(equalsNoCase("ab", "abc"));
}

TEST(SingleByteText, FoldsTheSameWhateverTheProcessLocale) {
    const std::string saved = std::setlocale(LC_CTYPE, nullptr);
    for (const char* locale : {"C", "C.UTF-8", "en_US.ISO-8859-1"}) {
        if (std::setlocale(LC_CTYPE, locale) == nullptr) continue;
        EXPECT_EQ(upperCase("was ok \xE9"), "WAS OK \xC9") << locale;
    }
    std::setlocale(LC_CTYPE, saved.c_str());
}

TEST(SingleByteText, FindsWithoutRegardToCase) {
    EXPECT_EQ(findNoCase("xx Was OK", "was ok"), 3u);
    EXPECT_EQ(findNoCase("ok ok", "OK", 1), 3u);
    EXPECT_EQ(findNoCase("ok", "OK", 3), std::string_view::npos);
    EXPECT_EQ(findNoCase("ok", "", 2), 2u);
    EXPECT_EQ(findNoCase("", "a"), std::string_view::npos);
    // A match that ends the text, after a false start; accented letters fold
    // too, the signs do not.
    EXPECT_EQ(findNoCase("aaB", "Ab"), 1u);
    EXPECT_EQ(findNoCase("x caf\xE9", "CAF\xC9"), 2u);
    EXPECT_EQ(findNoCase("\xF7", "\xD7"), std::string_view::npos);
    EXPECT_EQ(findNoCase("ab", "abc"), std::string_view::npos);
    EXPECT_EQ(findNoCase("abab", "AB", 3), std::string_view::npos);
    EXPECT_TRUE(containsNoCase("Result: WAS OK!", "Was OK"));
    EXPECT_FALSE(containsNoCase("Was O K", "Was OK"));
}

TEST(SingleByteText, TrimsTheGivenBlanksAtBothEnds) {
    EXPECT_EQ(trim("  a b \t"), "a b \t");
    EXPECT_EQ(trimBlanks("\t a b \t"), "a b");
    EXPECT_EQ(trimmed("\r\n x \n", " \r\n"), "x");
    EXPECT_EQ(trim("   "), "");
    EXPECT_EQ(trim(""), "");
}

} // namespace
} // namespace calvetor
