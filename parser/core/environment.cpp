#include "environment.hpp"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>

namespace calvetor {
namespace {

// The locale name the process environment selects for a category, as
// setlocale(category, "") would pick it.
std::string environmentLocaleName(const char* categoryVariable) {
    for (const char* name : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

std::string langinfoOf(const char* categoryVariable, int mask, nl_item item,
                       const std::string& fallback) {
    locale_t locale = newlocale(mask, environmentLocaleName(categoryVariable).c_str(), nullptr);
    if (locale == nullptr) return fallback;
    std::string text = nl_langinfo_l(item, locale);
    freelocale(locale);
    return text.empty() ? fallback : text;
}

std::string folderOfThisLibrary() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&folderOfThisLibrary), &info) == 0 ||
        info.dli_fname == nullptr)
        return "./";
    std::string path = info.dli_fname;
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

} // namespace

std::string twoDigits(int value) {
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

Environment& Environment::instance() {
    static Environment environment;
    return environment;
}

LocalDateTime Environment::now() const {
    return clock_ ? clock_() : SystemClock().now();
}

std::string Environment::decimalSeparator() const {
    if (separator_) return *separator_;
    return langinfoOf("LC_NUMERIC", LC_NUMERIC_MASK, RADIXCHAR, ".");
}

std::string Environment::timeSeparator() const {
    if (timeSeparator_) return *timeSeparator_;
    // The separator is whatever follows the hours in the locale's time format.
    const std::string format = langinfoOf("LC_TIME", LC_TIME_MASK, T_FMT, "%H:%M:%S");
    const auto hours = format.find_first_of("HIkl", format.find('%'));
    if (hours == std::string::npos || hours + 1 >= format.size() || format[hours + 1] == '%')
        return ":";
    return std::string(1, format[hours + 1]);
}

std::string Environment::longTimeText(const LocalDateTime& time) const {
    if (timeSeparator_)
        return twoDigits(time.hour) + *timeSeparator_ + twoDigits(time.minute) + *timeSeparator_ +
               twoDigits(time.second);
    return calvetor::longTimeText(time, environmentLocaleName("LC_TIME"));
}

std::string Environment::logFolder() const {
    if (logFolder_) return *logFolder_;
    return folderOfThisLibrary();
}

} // namespace calvetor
