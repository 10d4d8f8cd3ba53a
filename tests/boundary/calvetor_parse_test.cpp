// calvetor-parse as a user runs it: arguments, input sources, exit status.
#include "boundary/run_tool.hpp"

#include <gtest/gtest.h>

namespace {

const std::string kReport = std::string(CALVETOR_CORPUS_DIR) + "/NV-310/both-eyes.msg";

// Plain output lists each field indented as name = value; SPSphereOD comes from the LM schema's
// SPSphere{} field with the OD label.
TEST(CalvetorParse, PrintsRecordsForPeopleAndSucceeds) {
    const ToolRun run = runTool("calvetor-parse", {"NV-310", kReport});
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_NE(run.output.find("Result: Was OK\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  SPSphereOD = -1.25\n"), std::string::npos) << run.output;
}

TEST(CalvetorParse, ReadsStandardInputAndReportsLibraryFailuresWithStatusOne) {
    // The third argument is fed to standard input, so with no file argument the message is read
    // from there; the parser's failure gives status 1 and ok false in the JSON.
    const ToolRun run = runTool("calvetor-parse", {"--json", "NV-310"}, "no report here\x03");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find(
                  "\"result\": \"Was invalid or incomplete device message ParseNV310Data() s=1\""),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\"ok\": false"), std::string::npos);
}

TEST(CalvetorParse, ShowsBytesAsLatin1AndEscapesControlCharacters) {
    const ToolRun run = runTool("calvetor-parse", {"--json", "Bad\xe9\x02"}, "x");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.output.find("\"Bad\xc3\xa9\\u0002---Invalid device name\""), std::string::npos)
        << run.output;
}

TEST(CalvetorParse, UsageAndFileErrorsExitWithStatusTwo) {
    // Each case, including no arguments at all and a --now that is not a time, exits 2 with a
    // message on standard error and nothing on standard output.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--json"},
        {"--bogus", "NV-310", kReport},
        {"NV-310", kReport, "extra"},
        {"NV-310", "/nonexistent/message.msg"},
        {"--now", "yesterday", "NV-310", kReport},
    };
    for (const auto& arguments : cases) {
        const ToolRun run = runTool("calvetor-parse", arguments);
        EXPECT_EQ(run.status, 2) << testing::PrintToString(arguments);
        EXPECT_FALSE(run.errors.empty());
        EXPECT_TRUE(run.output.empty());
    }
}

} // namespace
