/*
 * Tests ReportThrottle, which decides for each failure of a channel whether to write it and
 * whether to show a message box. It holds back repeats of the same failure within a minute and
 * reports their count as a summary later. The steps run in order through one throttle, since each
 * decision depends on the earlier calls. flush hands over the summaries still pending and clears
 * them.
 */
#include "output/report_throttle.hpp"

#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

// All steps fall in the same hour of one day, so only the minute and second vary.
LocalDateTime at(int minute, int second) {
    return {2026, 1, 1, 10, minute, second};
}

TEST(ReportThrottle, TheSameFailureOfAChannelIsWrittenOnceAMinuteAndSummedUpAfter) {
    ReportThrottle throttle;
    struct Step {
        int channel;
        const char* failure;
        LocalDateTime now;
        bool write, showBox;
        std::vector<std::string> summaries;
    };
    // Channel 1's first A opens a minute, so the repeats at 0:30 and 0:59 are held back. At 1:00 a
    // new minute begins, which writes A again and reports the 2 held back. The box is shown at
    // most once per channel in a minute: not for B at 0:40, and not for C at 1:41, less than a
    // minute after the box at 1:00. B had no repeats, so its minute ends without a summary.
    const Step steps[] = {
        {1, "A", at(0, 0), true, true, {}},
        {1, "A", at(0, 30), false, false, {}},
        {1, "B", at(0, 40), true, false, {}}, // another failure: written, no second box
        {2, "A", at(0, 50), true, true, {}},  // another channel
        {1, "A", at(0, 59), false, false, {}},
        {1, "A", at(1, 0), true, true, {"\x85 2 more like it: A"}},
        {1, "C", at(1, 41), true, false, {}}, // B's minute over, nothing more of it
    };
    for (const Step& step : steps) {
        // The trace names the failure and only the second, so two steps with the same second are
        // told apart by the failure.
        SCOPED_TRACE(std::string(step.failure) + " at " + std::to_string(step.now.second));
        const ReportThrottle::Decision decision =
            throttle.admit(step.channel, step.failure, step.now);
        EXPECT_EQ(decision.write, step.write);
        EXPECT_EQ(decision.showBox, step.showBox);
        EXPECT_EQ(decision.summaries, step.summaries);
    }
    // Channel 2's minute began at 0:50, so both of these are held back as repeats.
    throttle.admit(2, "A", at(1, 10));
    throttle.admit(2, "A", at(1, 20)); // still within channel 2's first minute
    // Only channel 2 has held-back repeats. Channel 1's A minute began at 1:00 and has had none
    // since.
    EXPECT_EQ(throttle.flush(),
              (std::vector<std::pair<int, std::string>>{{2, "\x85 2 more like it: A"}}));
    // The first flush cleared the pending summaries, so a second flush returns nothing.
    EXPECT_TRUE(throttle.flush().empty());
}

} // namespace
} // namespace calvetor::capture
