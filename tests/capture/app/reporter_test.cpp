/*
 * Checks Reporter, which turns a failure into a help text for a message box, an entry appended to
 * the error log and, while its switch is on, an entry in the trace log. ReporterTest builds on
 * ProgramFolderFixture with a clock fixed at one moment, so every entry carries the same stamp and
 * whole files can be compared byte for byte. Expectations on the fixture's prompt_ and view_ mocks
 * count the boxes and windows that reporter_ opens, and paths_ locates the log files that are read
 * back. The failure cases (logs that cannot be written, a box that throws, many threads writing at
 * once) are each checked to end on standard error or in whole entries, never in an exception.
 */
#include "app/reporter.hpp"

#include "support/program_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

namespace calvetor::capture {
namespace {

using ::testing::_;
using ::testing::Return;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using namespace testing;

// Handed to the fixture's clock. Every expected log line below therefore begins with the same
// month-day-year date, two spaces and the same time.
const LocalDateTime kNewYearsEve{2025, 12, 31, 14, 5, 9};

class ReporterTest : public ProgramFolderFixture {
  protected:
    ReporterTest() : ProgramFolderFixture(kNewYearsEve) {}
};

// One row of the help-text table: the error number, the description given to
// Reporter::messageText, and the full text it must return.
struct HelpCase {
    std::int32_t number;
    std::string description;
    std::string shown;
};

// messageText lays out "Error Num=", then the description with a period added, then the procedure
// text, then a help paragraph chosen by number. Codes built from HRESULT values print as eight hex
// digits, while small numbers such as 9 print in decimal.
TEST(ReportErrorText, ChoosesTheHelpTextByErrorNumber) {
    const std::string service = "\r\n\r\n\r\nPlease contact your Calvetor Service representative.";
    const std::string emr = "\r\n\r\nCheck your EMR system settings or contact your EMR system "
                            "support representative.";
    // 80040202 has its own settings advice, and the three input-document codes get the EMR advice.
    // Every other number, 9 and the upload timeout included, gets the service advice after three
    // line breaks. A description that already ends in a period still gets one, hence "URL..".
    // Number 0 with an empty description drops both leading lines, but 0 with text keeps "Error
    // Num=0".
    const HelpCase cases[] = {
        {codes::kOutputFolderMissing, "Can not find output path /data/out/",
         "Error Num=80040201\r\nCan not find output path /data/out/.\r\nProc x=3"},
        {codes::kUnexpectedParseResponse, "Unexpected Parse Response=Was",
         "Error Num=80040202\r\nUnexpected Parse Response=Was.\r\nProc x=3\r\n\r\n"
         "Check CalvetorCapture settings and instrument settings.\r\n"
         "Otherwise, contact your Calvetor Service representative."},
        {codes::kInputDocumentNotLoaded, "d", "Error Num=80040203\r\nd.\r\nProc x=3" + emr},
        {codes::kInputDocumentHeaderInvalid, "d", "Error Num=80040205\r\nd.\r\nProc x=3" + emr},
        {codes::kInputDocumentPrismInvalid, "d", "Error Num=80040208\r\nd.\r\nProc x=3" + emr},
        {codes::fromHresult(0x80040209u), "d", "Error Num=80040209\r\nd.\r\nProc x=3" + service},
        {codes::kUploadTimeout, "Timeout uploading to URL.",
         "Error Num=80072EE2\r\nTimeout uploading to URL..\r\nProc x=3" + service},
        {9, "Subscript out of range",
         "Error Num=9\r\nSubscript out of range.\r\nProc x=3" + service},
        {0, "", "Proc x=3" + service},
        {0, "text only", "Error Num=0\r\ntext only.\r\nProc x=3" + service},
    };
    // The number is streamed on a mismatch so the failing row can be told apart. The source "src"
    // appears in none of the expected texts.
    for (const HelpCase& item : cases)
        EXPECT_EQ(Reporter::messageText("Proc x=3", {item.number, "src", item.description}),
                  item.shown)
            << item.number;
}

// ShowAppWindow is expected for both reports, although only the first asks for a box. showMessage
// must get exactly the text messageText builds, with the error title, the critical icon and the OK
// button.
TEST_F(ReporterTest, ShowsTheMessageBoxAndAppendsOneLogEntryPerError) {
    EXPECT_CALL(view_, ShowAppWindow()).Times(2);
    EXPECT_CALL(
        prompt_,
        showMessage(Reporter::messageText("OpenCommPort=12", {codes::kInputDocumentHeaderInvalid,
                                                              "clsCommParams", "Bad header"}),
                    "Calvetor Capture: Error", MessageIcon::Critical, MessageButtons::Ok))
        .WillOnce(Return(MessageAnswer::Ok));

    reporter_.ReportError("OpenCommPort=12", true,
                          {codes::kInputDocumentHeaderInvalid, "clsCommParams", "Bad header"});
    reporter_.ReportError("Form.Unload", false, {13, "", "Type mismatch"});

    // Each log entry is a CR LF, the date and time, "Error in:" and the procedure, then six
    // spaces, the number in signed decimal and the description with no period. For example,
    // -2147220987 is the header-invalid code 0x80040205 (shown as 80040205 in the box) read as
    // signed 32 bits: 2147746309 − 4294967296.
    EXPECT_EQ(readFile(paths_.errorLog()), "\r\n12-31-2025  14:05:09 Error in: OpenCommPort=12\r\n"
                                           "      Error Num=-2147220987  Bad header\r\n"
                                           "\r\n12-31-2025  14:05:09 Error in: Form.Unload\r\n"
                                           "      Error Num=13  Type mismatch\r\n");
}

// ReportError without an error argument reads the exception being handled, so both calls sit in
// catch blocks. A thrown Error keeps its number and description, and raiseSubscriptOutOfRange
// yields number 9 with "Subscript out of range".
TEST_F(ReporterTest, ReadsTheFailureBeingHandled) {
    try {
        throw Error(codes::kOutputFolderMissing, "clsCommParams", "Can not find output path /x/");
    } catch (...) {
        reporter_.ReportError("WriteXMLDataFile(NV-310) x=1", false);
    }
    try {
        raiseSubscriptOutOfRange();
    } catch (...) {
        reporter_.ReportError("P", false);
    }
    EXPECT_THAT(readFile(paths_.errorLog()),
                ::testing::AllOf(
                    ::testing::HasSubstr("Error Num=-2147220991  Can not find output path /x/\r\n"),
                    ::testing::HasSubstr("Error Num=9  Subscript out of range\r\n")));
}

// Reports run in catch blocks whose procedures promise to return false: a
// log that cannot be written is told on standard error, never thrown.
TEST_F(ReporterTest, AnUnwritableLogIsToldOnStandardErrorAndNothingThrows) {
    // Two unusable homes: in one, folders occupy both log names; the other's folder does not
    // exist.
    const TempFolder other;
    std::filesystem::create_directory(other.file("CalvetorCapture.err"));
    std::filesystem::create_directory(other.file("CalvetorCapture.log"));
    const ProgramPaths logsAreFolders(other.path());
    const ProgramPaths missingFolder(home_.file("no-such-folder"));
    // Each home gets a fresh reporter with the C locale and the trace switch on, so both logs are
    // attempted.
    for (const ProgramPaths* paths : {&logsAreFolders, &missingFolder}) {
        SCOPED_TRACE(paths->folder());
        Reporter reporter(*paths, prompt_, view_, clock_, "C");
        reporter.setWriteReceiveDataLog(true);
        // The message box still comes up once per home, even though neither log can be written.
        EXPECT_CALL(prompt_, showMessage(::testing::HasSubstr("Bad header"), _, _, _)).Times(1);
        CaptureStderr();
        reporter.ReportError("OpenCommPort=12", true, {5, "", "Bad header"});
        reporter.WriteTraceLog("ProcessReceivedData(0)", "First Char Found: 2");
        const std::string told = GetCapturedStderr();
        // Standard error carries a line naming the log and the path that failed, followed by the
        // entry itself in its log layout, so the text of the report is not lost.
        EXPECT_THAT(told, ::testing::AllOf(
                              ::testing::HasSubstr("CalvetorCapture: the error log could not be "
                                                   "written: Path/File access error: " +
                                                   paths->errorLog()),
                              ::testing::HasSubstr("Error in: OpenCommPort=12\r\n      Error "
                                                   "Num=5  Bad header"),
                              ::testing::HasSubstr("CalvetorCapture: the trace log could not be "
                                                   "written: Path/File access error: " +
                                                   paths->traceLog()),
                              ::testing::HasSubstr("-----First Char Found: 2")));
        ::testing::Mock::VerifyAndClearExpectations(&prompt_);
    }
}

// A showMessage that throws is caught: ReportError tells it on standard error and returns, and the
// error log still holds the entry.
TEST_F(ReporterTest, AMessageBoxThatFailsStillLeavesTheLogEntry) {
    EXPECT_CALL(prompt_, showMessage(_, _, _, _))
        .WillOnce(::testing::Throw(std::runtime_error("no display")));
    CaptureStderr();
    reporter_.ReportError("P", true, {5, "", "x"});
    EXPECT_THAT(GetCapturedStderr(),
                ::testing::HasSubstr("the error message could not be shown: no display"));
    EXPECT_THAT(readFile(paths_.errorLog()), ::testing::HasSubstr("Error Num=5  x"));
}

// Deliveries run on worker threads: every entry stays whole and none is lost.
TEST_F(ReporterTest, EntriesFromManyThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kEntries = 50;
    // 5000-byte descriptions make each write long, so entries interleaved between threads would
    // break the whole-line matches counted below.
    const std::string description(5000, 'd');
    reporter_.setWriteReceiveDataLog(true);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread)
        threads.emplace_back([&, thread] {
            for (int entry = 0; entry < kEntries; ++entry) {
                reporter_.LogError("T" + std::to_string(thread), {1, "", description});
                reporter_.WriteTraceLog("T" + std::to_string(thread), description);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    const std::string wholeError = "      Error Num=1  " + description + "\r\n";
    const std::string wholeTrace = "-----" + description + "\r\n";
    // Counts by restarting the search one byte past each match, so overlapping matches would count
    // as well.
    const auto count = [](const std::string& text, const std::string& part) {
        int found = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    };
    const std::string errors = readFile(paths_.errorLog());
    const std::string traces = readFile(paths_.traceLog());
    EXPECT_EQ(count(errors, wholeError), kThreads * kEntries);
    // Only whole entries are present. Each number line carries a 37-byte header: CR LF 2 + date 10
    // + two spaces 2 + time 8 + " Error in: " 11 + "T0" 2 + CR LF 2. Thread names are a single
    // digit, so every header has that length.
    EXPECT_EQ(errors.size(), std::size_t{kThreads * kEntries} * (wholeError.size() + 37));
    EXPECT_EQ(count(traces, wholeTrace), kThreads * kEntries);
}

// While the trace switch is off, WriteTraceLog does not even create the file.
TEST_F(ReporterTest, TraceLogIsWrittenOnlyWhileTheSwitchIsOn) {
    reporter_.WriteTraceLog("ProcessReceivedData(0)", "First Char Found: 2");
    EXPECT_FALSE(fileExists(paths_.traceLog()));

    reporter_.setWriteReceiveDataLog(true);
    reporter_.WriteTraceLog("ProcessReceivedData(0)", "First Char Found: 2");
    // The literal is split so \x02 is not read together with the hex letters D and A that follow.
    // The length 8 takes STX, DATA, CR, LF and ETX, which the trace log keeps unchanged.
    reporter_.WriteTraceLog("ProcessReceivedData(0)", std::string("\x02"
                                                                  "DATA\r\n\x03",
                                                                  8));
    // A trace entry is CR LF, the date, two spaces, the time, "--Sub:" and the procedure, then a
    // line that starts with five dashes and holds the text.
    EXPECT_EQ(readFile(paths_.traceLog()),
              "\r\n12-31-2025  14:05:09--Sub:ProcessReceivedData(0)\r\n-----First Char Found: 2\r\n"
              "\r\n12-31-2025  14:05:09--Sub:ProcessReceivedData(0)\r\n-----\x02"
              "DATA\r\n\x03\r\n");
}

// logDateText pads month and day to two digits. longTimeText gives 24-hour HH:MM:SS under C, and
// the same form for a locale that cannot be loaded.
TEST(LogTimeTexts, DateIsMonthDayYearAndTimeFollowsTheLocale) {
    EXPECT_EQ(logDateText({2024, 1, 5, 0, 0, 0}), "01-05-2024");
    EXPECT_EQ(longTimeText({2024, 1, 5, 7, 8, 9}, "C"), "07:08:09");
    EXPECT_EQ(longTimeText({2024, 1, 5, 7, 8, 9}, "no-such-locale"), "07:08:09");
}

} // namespace
} // namespace calvetor::capture
