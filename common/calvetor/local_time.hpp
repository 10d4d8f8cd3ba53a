// The local date and time, the clock that gives it (replaced by a fixed one
// in tests and tools) and its texts in the logs.
#pragma once

#include <cstdio>
#include <ctime>
#include <langinfo.h>
#include <locale.h>
#include <optional>
#include <string>
#include <string_view>

namespace calvetor {

struct LocalDateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The date and time of the C library's broken-down `fields`.
inline LocalDateTime dateTimeOf(const std::tm& fields) {
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday,
            fields.tm_hour,        fields.tm_min,     fields.tm_sec};
}

// The local date and time of the moment `seconds` since the epoch.
inline bool sameDay(const LocalDateTime& a, const LocalDateTime& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day;
}

inline LocalDateTime localDateTimeOf(std::time_t seconds) {
    std::tm local{};
    localtime_r(&seconds, &local);
    return dateTimeOf(local);
}

class Clock {
  public:
    virtual ~Clock() = default;
    virtual LocalDateTime now() const = 0;
};

class SystemClock final : public Clock {
  public:
    LocalDateTime now() const override { return localDateTimeOf(std::time(nullptr)); }
};

class FixedClock final : public Clock {
  public:
    explicit FixedClock(LocalDateTime time) : time_(time) {}
    LocalDateTime now() const override { return time_; }

  private:
    LocalDateTime time_;
};

// "2026-07-04T14:05:09": exactly that pattern, month 1 to 12, day 1 to 31,
// hours 0 to 23, minutes and seconds 0 to 59; nothing otherwise.
inline std::optional<LocalDateTime> parseIsoDateTime(std::string_view text) {
    constexpr std::string_view pattern = "dddd-dd-ddTdd:dd:dd";
    if (text.size() != pattern.size()) return std::nullopt;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) return std::nullopt;
    }
    const auto number = [text](std::size_t at, std::size_t length) {
        int value = 0;
        for (const char c : text.substr(at, length))
            value = value * 10 + (c - '0');
        return value;
    };
    const LocalDateTime time{number(0, 4),  number(5, 2),  number(8, 2),
                             number(11, 2), number(14, 2), number(17, 2)};
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 ||
        time.minute > 59 || time.second > 59)
        return std::nullopt;
    return time;
}

// The text parseIsoDateTime reads.
inline std::string isoDateTimeText(const LocalDateTime& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second);
    return text;
}

// "12-31-2025": month-day-year with hyphens, as both logs write the date.
inline std::string logDateText(const LocalDateTime& time) {
    char text[40];
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", time.month, time.day, time.year);
    return text;
}

// The fields of `time` for the C library's calendar functions.
inline std::tm calendarFieldsOf(const LocalDateTime& time) {
    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    return fields;
}

// `time` as seconds of a calendar without time zones: for the distance
// between two times and their order.
inline std::time_t calendarSeconds(const LocalDateTime& time) {
    std::tm fields = calendarFieldsOf(time);
    return timegm(&fields);
}

// `time` moved on by `seconds`, across minutes, days and years as the
// calendar does (no time zone is involved).
inline LocalDateTime addSeconds(const LocalDateTime& time, int seconds) {
    const std::time_t normal = calendarSeconds(time) + seconds;
    std::tm result{};
    gmtime_r(&normal, &result);
    return dateTimeOf(result);
}

// The time in the long time format of `locale`; the C locale's format when
// it is null.
inline std::string longTimeText(const LocalDateTime& time, locale_t locale) {
    static const locale_t cLocale = newlocale(LC_TIME_MASK, "C", nullptr);
    if (locale == nullptr) locale = cLocale;
    if (locale == nullptr) return {};

    std::tm fields = calendarFieldsOf(time);
    const char* format = nl_langinfo_l(T_FMT, locale);
    if (format == nullptr || *format == '\0') format = "%H:%M:%S";
    char text[64];
    const std::size_t length = strftime_l(text, sizeof text, format, &fields, locale);
    return std::string(text, length);
}

// The same for the named locale ("" for the user's LC_TIME locale).
inline std::string longTimeText(const LocalDateTime& time, const std::string& localeName = "") {
    const locale_t locale = newlocale(LC_TIME_MASK, localeName.c_str(), nullptr);
    std::string text = longTimeText(time, locale);
    if (locale != nullptr) freelocale(locale);
    return text;
}

} // namespace calvetor
