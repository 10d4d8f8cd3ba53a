// calvetor-convert's input-document command, run as a function.
#include "calvetor-convert/input_doc.hpp"

#include "support/emr_document_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace calvetor::capture {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::StartsWith;
using ::testing::internal::CaptureStderr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStderr;
using ::testing::internal::GetCapturedStdout;
using namespace testing;

// One call's exit status and what it printed to each standard stream.
struct ToolRun {
    int status;
    std::string out, err;
};

class ConvertInputDocTest : public ::testing::Test {
  protected:
    ConvertInputDocTest() {
        writeFile(home_.file("CalvetorCapture.ini"), kSiteIni);
        writeFile(document_, StandardDocument().xml());
    }

    // Runs the command in this process with both standard streams captured; capture must begin
    // before the call and be collected after it.
    ToolRun run(const std::string& model, const std::string& file, bool raw = false) {
        CaptureStdout();
        CaptureStderr();
        const int status = convert::runInputDocument(home_.path(), model, file, raw);
        ToolRun result{status, GetCapturedStdout(), ""};
        result.err = GetCapturedStderr();
        return result;
    }

    TempFolder home_;
    TempFolder documents_;
    std::string document_ = documents_.file("refraction.xml");
};

TEST_F(ConvertInputDocTest, PrintsTheCommandTextWithControlCharactersNamed) {
    // The readable form puts each named control character in angle brackets and adds a newline
    // after each <LF>.
    const ToolRun readable = run("AutoDioptrixMS", document_);
    EXPECT_EQ(readable.status, 0) << readable.err;
    EXPECT_THAT(readable.out, StartsWith("<STX>COMP500<CR><LF>\nDATA<CR><LF>\nCO<CR><LF>\n"));
    EXPECT_THAT(readable.out, EndsWith("PAT_ID :12345<CR><LF>\n<ETX>"));
    EXPECT_EQ(readable.err, "");

    const ToolRun raw = run("AutoDioptrixMS", document_, true);
    EXPECT_EQ(raw.status, 0);
    // The readable output is exactly the raw output with its control characters named, so both
    // forms carry the same command.
    EXPECT_EQ(convert::readableCommandText(raw.out), readable.out);
    // The literal is split because "\x02C" would be read as one hex escape.
    EXPECT_THAT(raw.out, StartsWith("\x02"
                                    "COMP500\r\n"));

    // Only the first line, up to its CR, is matched: it holds the patient id 12345 and three
    // slash-separated numbers that are not fixed.
    const ToolRun visiquant = run("Visiquant", document_, true);
    EXPECT_EQ(visiquant.status, 0);
    EXPECT_THAT(visiquant.out.substr(0, visiquant.out.find('\r')),
                MatchesRegex("\\* Calvetor Visiquant   12345 [0-9]{4}/[0-9]{2}/[0-9]{2}"));
}

TEST_F(ConvertInputDocTest, AFailedTranslationPrintsTheErrorTextAndExitsWithOne) {
    XmlNode document = StandardDocument();
    // Another company name makes the document header invalid, so translation fails with exit 1 and
    // the error text goes only to standard error.
    document.set("Header/CompanyName", "Other");
    writeFile(document_, document.xml());
    const ToolRun failed = run("Optavist500", document_);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err, "Error Num=80040205\r\n"
                          "One of the XML Document Header elements is not valid.\r\n"
                          "LoadInputXMLFile(Optavist500) x=7\r\n\r\n"
                          "Check your EMR system settings or contact your EMR system support "
                          "representative.\n");
}

TEST_F(ConvertInputDocTest, WritesTheTraceEntryOfTheDocumentWhileTheSwitchIsOn) {
    const std::string trace = home_.file("CalvetorCapture.log");
    ASSERT_EQ(run("AutoDioptrixMS", document_).status, 0);
    // Without the switch, no trace file is written at all.
    EXPECT_FALSE(std::filesystem::exists(trace));

    writeFile(home_.file("CalvetorCapture.ini"),
              std::string(kSiteIni) + "WriteReceiveDataLog=y\r\n");
    ASSERT_EQ(run("AutoDioptrixMS", document_).status, 0);
    EXPECT_THAT(readFile(trace),
                HasSubstr("--Sub:LoadInputXMLFile(AutoDioptrixMS)\r\n-----Loaded XML data: "));
}

TEST_F(ConvertInputDocTest, UsageAndFileErrorsExitWithTwo) {
    // Each pair fails before any translation: NV-310, which this command does not take, an unknown
    // model, a missing file, and a folder given as the file.
    const std::pair<std::string, std::string> runs[] = {
        {"NV-310", document_},
        {"Bogus", document_},
        {"AutoDioptrixMS", documents_.file("absent.xml")},
        {"AutoDioptrixMS", documents_.path()},
    };
    for (const auto& [model, file] : runs) {
        const ToolRun failed = run(model, file);
        EXPECT_EQ(failed.status, 2) << model << " " << file;
        EXPECT_EQ(failed.out, "");
        EXPECT_THAT(failed.err, StartsWith("calvetor-convert: "));
    }
    // Without its INI file the tool also exits with 2 and names the file it missed.
    std::remove(home_.file("CalvetorCapture.ini").c_str());
    const ToolRun noIni = run("AutoDioptrixMS", document_);
    EXPECT_EQ(noIni.status, 2);
    EXPECT_THAT(noIni.err, HasSubstr("CalvetorCapture.ini"));
}

TEST(ReadableCommandTextTest, NamesEveryControlCharacter) {
    // The length 8 keeps the first eight bytes, and the NUL is appended on its own, since a C
    // string ends at its NUL; the split literal stops "\x02A" from being read as one escape.
    EXPECT_EQ(convert::readableCommandText(std::string("\x02"
                                                       "A\r\n\x03\x7F\x1B\t",
                                                       8) +
                                           std::string(1, '\0')),
              "<STX>A<CR><LF>\n<ETX><DEL><ESC><HT><NUL>");
    // A byte outside the control range, here 0xE9, passes unchanged.
    EXPECT_EQ(convert::readableCommandText("\xE9 plain"), "\xE9 plain");
}

} // namespace
} // namespace calvetor::capture
