// The clock texts and the "--now" time that the library and the programs
// share.
#include "calvetor/local_time.hpp"

#include <gtest/gtest.h>

namespace calvetor {
namespace {

// The accepted form is exactly YYYY-MM-DDThh:mm:ss. The fields come back as numbers, so "05" is
// read as 5 and "09" as 9.
TEST(LocalTime, ReadsOnlyWholeIsoTimesWithPartsInRange) {
    const auto time = parseIsoDateTime("2026-07-04T14:05:09");
    ASSERT_TRUE(time);
    EXPECT_EQ(time->year, 2026);
    EXPECT_EQ(time->month, 7);
    EXPECT_EQ(time->day, 4);
    EXPECT_EQ(time->hour, 14);
    EXPECT_EQ(time->minute, 5);
    EXPECT_EQ(time->second, 9);
    EXPECT_TRUE(parseIsoDateTime("2026-12-31T23:59:59"));

    // Each refused text breaks the form in one way: a field out of range, a missing time, a blank
    // instead of T, a leading blank or sign, one-digit fields, a trailing zone letter, a negative
    // hour, or empty input.
    for (const char* refused : {"2026-13-01T00:00:00", "2026-00-01T00:00:00", "2026-07-00T00:00:00",
                                "2026-07-32T00:00:00", "2026-07-04T24:00:00", "2026-07-04T14:60:00",
                                "2026-07-04T14:05:60", "2026-07-04", "2026-07-04 14:05:09",
                                " 2026-07-04T14:05:09", "+2026-07-04T14:05:09", "2026-7-4T14:05:09",
                                "2026-07-04T14:05:09Z", "2026-07-04T-1:05:09", ""})
        EXPECT_FALSE(parseIsoDateTime(refused)) << refused;
}

TEST(LocalTime, LogTextsOfADateAndTime) {
    const LocalDateTime time{2025, 12, 31, 9, 7, 3};
    EXPECT_EQ(logDateText(time), "12-31-2025");
    // An unknown locale name gives the same zero-padded, colon-separated text as "C".
    EXPECT_EQ(longTimeText(time, "C"), "09:07:03");
    EXPECT_EQ(longTimeText(time, "no-such-locale"), "09:07:03");
}

} // namespace
} // namespace calvetor
