#include "environment.hpp"

#include <cstdlib>
#include <dlfcn.h>
#include <langinfo.h>
#include <locale.h>

namespace calvetor {
namespace {

// The locale name the process environment selects for a category, as
// setlocale(category, "") would pick it.
const char* environmentLocaleName(const char* categoryVariable) {
    for (const char* name : {"LC_ALL", categoryVariable, "LANG"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

// The locale that the environment selects for a category. Loading a locale
// opens and maps its files, which costs far more than a whole parse, so each
// thread keeps the one it loaded, with its name, and loads again only when
// the environment names another.
class EnvironmentLocale {
  public:
    EnvironmentLocale(const char* categoryVariable, int mask)
        : categoryVariable_(categoryVariable), mask_(mask) {}
    ~EnvironmentLocale() { release(); }
    EnvironmentLocale(const EnvironmentLocale&) = delete;
    EnvironmentLocale& operator=(const EnvironmentLocale&) = delete;

    // Null when the named locale cannot be loaded.
    locale_t current() {
        const char* name = environmentLocaleName(categoryVariable_);
        if (!loaded_ || name_ != name) {
            release();
            locale_ = newlocale(mask_, name, nullptr);
            name_ = name;
            loaded_ = true;
        }
        return locale_;
    }

    // An item of the current locale; `fallback` when there is none.
    std::string item(nl_item item, const char* fallback) {
        const locale_t locale = current();
        const char* text = locale == nullptr ? "" : nl_langinfo_l(item, locale);
        return *text == '\0' ? fallback : text;
    }

  private:
    void release() {
        if (locale_ != nullptr) freelocale(locale_);
        locale_ = nullptr;
    }

    const char* categoryVariable_;
    int mask_;
    bool loaded_ = false;
    std::string name_;
    locale_t locale_ = nullptr;
};

EnvironmentLocale& numericLocale() {
    thread_local EnvironmentLocale locale("LC_NUMERIC", LC_NUMERIC_MASK);
    return locale;
}

EnvironmentLocale& timeLocale() {
    thread_local EnvironmentLocale locale("LC_TIME", LC_TIME_MASK);
    return locale;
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
    if (value >= 0 && value <= 99)
        return {static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)};
    return std::to_string(value);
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
    return numericLocale().item(RADIXCHAR, ".");
}

std::string Environment::timeSeparator() const {
    if (timeSeparator_) return *timeSeparator_;
    // The separator is whatever follows the hours in the locale's time format.
    const std::string format = timeLocale().item(T_FMT, "%H:%M:%S");
    const auto hours = format.find_first_of("HIkl", format.find('%'));
    if (hours == std::string::npos || hours + 1 >= format.size() || format[hours + 1] == '%')
        return ":";
    return std::string(1, format[hours + 1]);
}

std::string Environment::longTimeText(const LocalDateTime& time) const {
    if (timeSeparator_)
        return twoDigits(time.hour) + *timeSeparator_ + twoDigits(time.minute) + *timeSeparator_ +
               twoDigits(time.second);
    return calvetor::longTimeText(time, timeLocale().current());
}

std::string Environment::logFolder() const {
    if (logFolder_) return *logFolder_;
    return folderOfThisLibrary();
}

} // namespace calvetor
