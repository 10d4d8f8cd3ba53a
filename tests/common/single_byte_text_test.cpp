// Letter case and trimming that the library and the capture program share.
#include "calvetor/single_byte_text.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>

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

// The search against the plain definition (upper-case both, then search),
// over texts and parts drawn from letters in both cases, accented letters
// and the signs that look like their case pair.
TEST(SingleByteText, FindsWhatSearchingTheUpperCasedTextFinds) {
    const std::string alphabet = "aAbB\xE9\xC9\xF7\xD7 ";
    std::uint64_t state = 7;
    const auto draw = [&](std::size_t most) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        std::string text(static_cast<std::size_t>(state >> 60) % (most + 1), ' ');
        for (char& c : text) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            c = alphabet[static_cast<std::size_t>(state >> 59) % alphabet.size()];
        }
        return text;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::string text = draw(12), part = draw(3);
        const std::size_t from = static_cast<std::size_t>(round) % (text.size() + 2);
        const std::size_t expected =
            from > text.size() ? std::string::npos : upperCase(text).find(upperCase(part), from);
        ASSERT_EQ(findNoCase(text, part, from), expected)
            << "text '" << text << "' part '" << part << "' from " << from;
    }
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
