// The local clock and the date and time texts of the program's logs. Tests
// replace the clock.
#pragma once

#include <string>

namespace calvetor::capture {

struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() const = 0;
};

class SystemClock final : public Clock {
  public:
    LocalDateTime now() const override;
};

// "12-31-2025": month-day-year with hyphens.
std::string logDateText(const LocalDateTime& time);

// The time in the long time format of the named locale ("" for the user's
// LC_TIME locale); the C locale's format when the locale is unknown.
std::string longTimeText(const LocalDateTime& time, const std::string& localeName = "");

} // namespace calvetor::capture
