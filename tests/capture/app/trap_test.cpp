/*
 * Checks runTrapped, which runs a body and, when the body throws, reports the failure once through
 * the reporter and returns a failure value instead of throwing. The report is named by a text or
 * callable plus a step that the body may advance as it goes, so the entry says how far the body
 * got. One overload takes a handler that may edit the TrapReport and that picks the answer. A name
 * callable is invoked only when there is a failure to report. Failures while building the name or
 * showing the box stay inside the trap, and the log entry is still written.
 */
#include "app/trap.hpp"

#include "support/program_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <new>
#include <optional>
#include <stdexcept>

namespace calvetor::capture {
namespace {

using ::testing::_;
using ::testing::HasSubstr;
using ::testing::internal::CaptureStderr;
using ::testing::internal::GetCapturedStderr;
using namespace testing;

class TrapTest : public ProgramFolderFixture {
  protected:
    TrapTest() : ProgramFolderFixture({2025, 12, 31, 14, 5, 9}) {}

    // Empty when no log exists, so a case that reports nothing compares equal to "".
    std::string errorLog() const {
        return fileExists(paths_.errorLog()) ? readFile(paths_.errorLog()) : "";
    }
};

[[noreturn]] void throwMissingFolder() {
    throw Error(codes::kOutputFolderMissing, "clsCommParams", "Can not find output path /x/");
}
// runTrapped reports std::bad_alloc as number 7, "Out of memory".
[[noreturn]] void throwOutOfMemory() {
    throw std::bad_alloc();
}

struct StepCase {
    int failingStep; // 0: every step succeeds
    void (*fail)();
    // The expected result: the body's value, or an empty optional when the body failed.
    std::optional<std::string> answer;
    std::string logEntry; // "" when nothing is reported
};

TEST_F(TrapTest, ReportsTheStepReachedOnceAndAnswersTheFailureValue) {
    const StepCase cases[] = {
        {0, nullptr, "done", ""},
        {1, throwMissingFolder, std::nullopt,
         "\r\n12-31-2025  14:05:09 Error in: WriteXMLDataFile(NV-310) x=1\r\n"
         "      Error Num=-2147220991  Can not find output path /x/\r\n"},
        {3, throwOutOfMemory, std::nullopt,
         "\r\n12-31-2025  14:05:09 Error in: WriteXMLDataFile(NV-310) x=3\r\n"
         "      Error Num=7  Out of memory\r\n"},
    };
    for (const StepCase& item : cases) {
        SCOPED_TRACE(item.failingStep);
        // Removed so that each case compares only its own entry.
        std::filesystem::remove(paths_.errorLog());
        // A box is expected only for the cases that fail.
        EXPECT_CALL(prompt_, showMessage(HasSubstr("WriteXMLDataFile(NV-310) x="), _, _, _))
            .Times(item.logEntry.empty() ? 0 : 1);

        int step = 1;
        const std::optional<std::string> answer =
            runTrapped(reporter_, "WriteXMLDataFile(NV-310) x=", step, [&] {
                // The loop advances the outer step, so a throw at step 3 is reported as "x=3": the
                // step is appended to the name with no separator.
                for (; step <= 4; ++step)
                    if (step == item.failingStep) item.fail();
                return std::optional<std::string>("done");
            });

        EXPECT_EQ(answer, item.answer);
        EXPECT_EQ(errorLog(), item.logEntry);
        ::testing::Mock::VerifyAndClearExpectations(&prompt_);
    }
}

// A site whose empty value would be a wrong answer (an upload that failed is
// not "accepted") answers its own, and may amend the report.
TEST_F(TrapTest, ASitesFailureWorkAmendsTheReportAndChoosesTheAnswer) {
    enum class Outcome { Accepted, NotDelivered };
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    int calls = 0;

    // The handler runs once, after the throw. Its edit to the description reaches the log,
    // showMessage=false keeps the box away, and its return value becomes the answer.
    const Outcome answer = runTrapped(
        reporter_, "UploadToForm() x=", 4,
        [&](TrapReport& report) {
            ++calls;
            report.error.description += " (kept)";
            report.showMessage = false;
            return Outcome::NotDelivered;
        },
        []() -> Outcome { throwMissingFolder(); });

    EXPECT_EQ(answer, Outcome::NotDelivered);
    EXPECT_EQ(calls, 1);
    EXPECT_THAT(errorLog(), HasSubstr("Error in: UploadToForm() x=4\r\n"
                                      "      Error Num=-2147220991  Can not find output path "
                                      "/x/ (kept)\r\n"));
}

// The name is built only when it is reported; a name or a message box that
// fails leaves the trap all the same, with the entry in the log.
TEST_F(TrapTest, NameIsBuiltOnlyOnFailureAndAFailingReportStaysInTheTrap) {
    int built = 0;
    // Counts builds, so the test can see that the name is made only when a failure is reported.
    const auto name = [&built] {
        ++built;
        return std::string("tmrInputScan_Timer(0) location = ");
    };
    int step = 7;
    EXPECT_TRUE(runTrapped(reporter_, name, step, [] { return true; }));
    EXPECT_EQ(built, 0);

    const auto unnamable = []() -> std::string { throw std::bad_alloc(); };
    // A name builder that throws still leaves an entry, with an empty name after "Error in:". The
    // bool body answers false.
    EXPECT_FALSE(runTrapped(reporter_, unnamable, step, []() -> bool { throwMissingFolder(); }));
    EXPECT_THAT(errorLog(), HasSubstr("Error in: \r\n      Error Num=-2147220991"));

    EXPECT_CALL(prompt_, showMessage(_, _, _, _))
        .WillOnce(::testing::Throw(std::runtime_error("no display")));
    CaptureStderr();
    // The box throwing here is caught and told on standard error, which is captured to keep the
    // run quiet.
    runTrapped(reporter_, name, step, [] { throwOutOfMemory(); });
    GetCapturedStderr();
    EXPECT_EQ(built, 1);
    // The name was built once, for this failure only, with step 7 appended.
    EXPECT_THAT(errorLog(), HasSubstr("Error in: tmrInputScan_Timer(0) location = 7\r\n"));
}

} // namespace
} // namespace calvetor::capture
