/*
 * Reads the local wall clock and formats dates and times from it the way the logs write them.
 */
#include "clock.hpp"

#include <cstdio>
#include <ctime>
#include <langinfo.h>
#include <locale.h>

namespace calvetor::capture {

LocalDateTime SystemClock::now() const {
    const std::time_t seconds = std::time(nullptr);
    std::tm local{};
    // localtime_r fills the caller's tm instead of a shared one; tm counts years from 1900 and
    // months from 0, hence the offsets.
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour,        local.tm_min,     local.tm_sec};
}

std::string logDateText(const LocalDateTime& time) {
    char text[32];
    // Month, day and year, zero-padded to two, two and four digits and joined by hyphens.
    std::snprintf(text, sizeof text, "%02d-%02d-%04d", time.month, time.day, time.year);
    return text;
}

std::string longTimeText(const LocalDateTime& time, const std::string& localeName) {
    locale_t locale = newlocale(LC_TIME_MASK, localeName.c_str(), nullptr);
    // An unknown locale name falls back to C, and if even that fails the text is empty.
    if (locale == nullptr) locale = newlocale(LC_TIME_MASK, "C", nullptr);
    if (locale == nullptr) return {};

    std::tm fields{};
    fields.tm_year = time.year - 1900;
    fields.tm_mon = time.month - 1;
    fields.tm_mday = time.day;
    fields.tm_hour = time.hour;
    fields.tm_min = time.minute;
    fields.tm_sec = time.second;
    const char* format = nl_langinfo_l(T_FMT, locale);
    if (format == nullptr || *format == '\0') format = "%H:%M:%S";
    char text[64];
    // strftime_l returns 0 when the text would not fit in 64 bytes, which gives an empty string.
    const std::size_t length = strftime_l(text, sizeof text, format, &fields, locale);
    freelocale(locale);
    return std::string(text, length);
}

} // namespace calvetor::capture
