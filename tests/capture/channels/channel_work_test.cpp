/*
 * Checks that a channel's work object builds its parsers from a parser library. Two works made
 * over one library both come out valid, each with its own parser and input parser, and neither
 * shows a message. A library path that cannot be loaded does three things: it leaves the work
 * invalid with no parser, shows one critical error box, and writes the failed object creation to
 * the error log.
 */
#include "channels/channel_work.hpp"

#include "support/program_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::_;
using ::testing::HasSubstr;
using namespace testing;

class ChannelWorkTest : public ProgramFolderFixture {
  protected:
    ChannelWorkTest()
        : ProgramFolderFixture({2025, 3, 4, 5, 6, 7}),
          library_(CALVETOR_BIN_DIR "/libCalvetorData.so") {}

    // Both works in the first test are built over this one library object, so any difference
    // between their parsers comes from the works themselves.
    ParserLibrary library_;
};

TEST_F(ChannelWorkTest, EveryChannelCreatesItsOwnParserObjectFromTheLibrary) {
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    ChannelWork first(library_, reporter_);
    ChannelWork second(library_, reporter_);
    ASSERT_TRUE(first.IsValid());
    ASSERT_TRUE(second.IsValid());
    EXPECT_NE(first.parser(), second.parser());
    EXPECT_NE(first.inputParser(), second.inputParser());
    // A model name the parser does not know must not come back as a successful parse.
    EXPECT_THAT(first.parser()->parse("NOT-A-MODEL", "x"), ::testing::Not(HasSubstr("Was OK")));
}

TEST_F(ChannelWorkTest, ALibraryThatCannotBeLoadedIsReportedAndMakesTheWorkInvalid) {
    // Nothing loadable is ever written at this path in the test home folder, so creating the
    // parser object fails.
    ParserLibrary missing(home_.file("libCalvetorData.so"));
    EXPECT_CALL(prompt_,
                showMessage(HasSubstr("Class_Initialize(clsCommParams) x=1"),
                            "Calvetor Capture: Error", MessageIcon::Critical, MessageButtons::Ok));
    ChannelWork work(missing, reporter_);
    EXPECT_FALSE(work.IsValid());
    EXPECT_EQ(work.parser(), nullptr);
    EXPECT_THAT(readFile(paths_.errorLog()),
                HasSubstr("Error in: Class_Initialize(clsCommParams) x=1\r\n"
                          "      Error Num=429  Cannot create object CalvetorData.clsCalvetor"));
}

} // namespace
} // namespace calvetor::capture
