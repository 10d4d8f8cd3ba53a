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

// One item of the locale that the environment selects for a category.
// Loading a locale opens and maps its files, which costs far more than a
// whole parse, so each thread keeps the item with the name of the locale it
// came from and loads it again only when the environment names another.
class LocaleItem {
  public:
    LocaleItem(const char* categoryVariable, int mask, nl_item item, const char* fallback)
        : categoryVariable_(categoryVariable), mask_(mask), item_(item), fallback_(fallback) {}

    const std::string& value() {
        const char* localeName = environmentLocaleName(categoryVariable_);
        if (!loaded_ || localeName_ != localeName) {
            value_ = load(localeName);
            localeName_ = localeName;
            loaded_ = true;
        }
        return value_;
    }

  private:
    std::string load(const char* localeName) const {
        locale_t locale = newlocale(mask_, localeName, nullptr);
        if (locale == nullptr) return fallback_;
        std::string text = nl_langinfo_l(item_, locale);
        freelocale(locale);
        return text.empty() ? fallback_ : text;
    }

    const char* categoryVariable_;
    int mask_;
    nl_item item_;
    const char* fallback_;
    bool loaded_ = false;
    std::string localeName_;
    std::string value_;
};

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
    thread_local LocaleItem radix("LC_NUMERIC", LC_NUMERIC_MASK, RADIXCHAR, ".");
    return radix.value();
}

std::string Environment::timeSeparator() const {
    if (timeSeparator_) return *timeSeparator_;
    // The separator is whatever follows the hours in the locale's time format.
    thread_local LocaleItem timeFormat("LC_TIME", LC_TIME_MASK, T_FMT, "%H:%M:%S");
    const std::string& format = timeFormat.value();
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
