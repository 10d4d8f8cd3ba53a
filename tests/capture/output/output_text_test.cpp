/*
 * Tests the text helpers used to build output documents and name their files: escaping for XML,
 * filling tokens into a template, finding the device's success answer, and making and recognising
 * the program's own output file names. FilledTemplate is checked across a sequence of replace
 * calls, because each call may only search the template text left by earlier calls and never the
 * values they put in.
 */
#include "output/output_names.hpp"
#include "output/xml_text.hpp"

#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

TEST(EscapeXmlText, EscapesTheFiveMarkupCharactersAndDropsForbiddenControls) {
    EXPECT_EQ(EscapeXmlText("Smith & Jones <\"O'Neil\">"),
              "Smith &amp; Jones &lt;&quot;O&apos;Neil&quot;&gt;");
    // A byte above 0x7F is not treated as markup or a control, so it passes through unchanged.
    EXPECT_EQ(EscapeXmlText("-1.25 20/25 \xE9"), "-1.25 20/25 \xE9");
    // Text that is already escaped gets escaped again, because an ampersand is always replaced and
    // existing entities are not recognised.
    EXPECT_EQ(EscapeXmlText("&amp;"), "&amp;amp;");
    // Control characters would make the document unreadable; tab and line
    // breaks are allowed.
    EXPECT_EQ(EscapeXmlText(std::string("P\x01L\x1B\x00\x7F", 6)), "PL\x7F");
    // Tab, carriage return and line feed are the control characters that pass through unchanged.
    EXPECT_EQ(EscapeXmlText("a\tb\r\nc"), "a\tb\r\nc");
}

TEST(FilledTemplate, ReplacesEveryOccurrenceInAnyCaseWithoutSearchingInsertedText) {
    struct Case {
        const char* text;
        const char* token;
        const char* value;
        const char* expected;
    };
    // Matches ignore letter case, as with SphereOD. A token also matches inside a longer word, so
    // PUPILDISTOD keeps its OD. Matching runs left to right without overlap, so aaa with aa gives
    // b followed by the remaining a. Because inserted text is never searched again, XX for X ends
    // after one pass. An empty token and an empty text both leave the text unchanged.
    const Case cases[] = {
        {"<a>SphereOD</a><b>SPHEREOD</b>", "SPHEREOD", "+1.25", "<a>+1.25</a><b>+1.25</b>"},
        {"PUPILDISTOD PUPILDIST", "PUPILDIST", "62", "62OD 62"},
        {"XX", "X", "XX", "XXXX"},
        {"aaa", "aa", "b", "ba"},
        {"no token here", "TOKEN_X", "v", "no token here"},
        {"keep", "", "v", "keep"},
        {"", "T", "v", ""},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh template, so no replacement carries over from an earlier case.
        FilledTemplate filled(c.text);
        filled.replace(c.token, c.value);
        EXPECT_EQ(filled.text(), c.expected) << c.text << " / " << c.token;
    }
}

TEST(FilledTemplate, LaterTokensAreFoundInTemplateTextOnly) {
    FilledTemplate header("<N>NAME</N><I>ID</I>");
    header.replace("NAME", "ID");
    header.replace("ID", "NAME");
    EXPECT_EQ(header.text(), "<N>ID</N><I>NAME</I>");

    // A filled template keeps its template text searchable, its values not;
    // the text on both sides of a value never joins into a token.
    FilledTemplate frame("<D>HEAD|DATA</D>");
    // Passing a FilledTemplate as the value splices in its pieces. Its template text stays
    // searchable in the frame, so the next call can remove the <I> that came from the header.
    frame.replace("HEAD", header);
    frame.replace("<I>", "");
    // Within the header, NAME is a value and not template text, so it stays as it is.
    frame.replace("NAME", "x");
    EXPECT_EQ(frame.text(), "<D><N>ID</N>NAME</I>|DATA</D>");
    // A is removed, B is replaced by the value A, and that A is not found by the third call, so
    // the text ends as A.
    FilledTemplate split("AB");
    split.replace("A", "");
    split.replace("B", "A");
    split.replace("A", "!");
    EXPECT_EQ(split.text(), "A");
    // A text made only of a value still counts as not empty.
    EXPECT_FALSE(split.empty());
    // Only a default-constructed template, with no text at all, is empty.
    EXPECT_TRUE(FilledTemplate().empty());
}

// The first argument is the text searched and the second is the answer looked for, matched without
// regard to letter case.
TEST(ContainsNoCase, FindsTheSuccessAnswerInAnyLetterCase) {
    EXPECT_TRUE(ContainsNoCase("was ok", "Was OK"));
    EXPECT_TRUE(ContainsNoCase("Result: WAS OK!", "Was OK"));
    EXPECT_FALSE(ContainsNoCase("Was invalid or incomplete device message", "Was OK"));
}

// When the name is not unique, the fixed name is used and the model and time are ignored.
// Otherwise the name is the model, an underscore and the time as yyyyMMddHHmmss. For example,
// 2024-01-31 14:25:07 gives 20240131142507.
TEST(OutputFileName, IsTheFixedNameOrModelAndTimeStamp) {
    const LocalDateTime time{2024, 1, 31, 14, 25, 7};
    EXPECT_EQ(OutputFileName("NV-310", false, time), "CalvetorCaptureData");
    EXPECT_EQ(OutputFileName("NV-310", true, time), "NV-310_20240131142507");
    // Month, day and time fields are zero-padded, so 1 December at midnight gives 20251201000000.
    EXPECT_EQ(OutputFileName("WM-810", true, {2025, 12, 1, 0, 0, 0}), "WM-810_20251201000000");
}

TEST(IsNotOutputFileName, RecognisesTheProgramsOwnNames) {
    // The item list stands for the configured equipment names. A parenthesised suffix such as
    // (USB) is not part of the output name.
    const std::vector<std::string> items{"NV-310", "NV-810(USB)", "WM-810(RS232)", "TQ.410"};
    struct Case {
        const char* name;
        bool notOutput;
    };
    const Case cases[] = {
        {"CalvetorCaptureData.xml", false},
        {"CALVETORCAPTUREDATA.XML", false},
        {"NV-310_20240131142507.xml", false},
        {"nv-310_20240131142507.XML", false},
        // The equipment items carry suffixes the output names do not.
        {"NV-810_20240131142507.xml", false},
        {"WM-810_20240131142507.xml", false},
        {"NV-810(USB)_20240131142507.xml", true},
        {"NV-310_2024013114250.xml", true},
        {"NV-310_202401311425077.xml", true},
        {"NV-310_2024013114250a.xml", true},
        {"NV-310_20240131142507.xml.tmp", true},
        {"NV-310_20240131142507axml", true},
        // Items are taken literally, not as patterns.
        {"TQ.410_20240131142507.xml", false},
        {"TQx410_20240131142507.xml", true},
        {"TQ-415_20240131142507.xml", true},
        {"CalvetorCaptureData.xml.ABC123", true},
        {".CalvetorCaptureData.xml.ABC123", true},
        {"order.xml", true},
    };
    // False means the name is recognised as the program's own output. That is the fixed name, or
    // an item with its suffix dropped followed by exactly 14 digits, ending in .xml in any letter
    // case.
    for (const Case& c : cases)
        EXPECT_EQ(IsNotOutputFileName(c.name, items), c.notOutput) << c.name;
}

} // namespace
} // namespace calvetor::capture
