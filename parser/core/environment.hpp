// What the library takes from its surroundings: the clock, the user's decimal
// separator and the folder of the error log. Tests replace each of them.
#pragma once

#include "calvetor/local_time.hpp"

#include <functional>
#include <optional>
#include <string>

namespace calvetor {

// A date or time part with two digits ("07").
std::string twoDigits(int value);

class Environment {
  public:
    static Environment& instance();

    LocalDateTime now() const;
    void setClock(std::function<LocalDateTime()> clock) { clock_ = std::move(clock); }

    // The decimal separator of the user's numeric locale (LC_ALL, LC_NUMERIC,
    // LANG), read without touching the process locale. The environment is
    // looked at on every call; the locale is loaded again only when it names
    // another one.
    std::string decimalSeparator() const;
    void setDecimalSeparator(std::optional<std::string> separator) {
        separator_ = std::move(separator);
    }

    // The separator of the user's long time format (LC_TIME's), likewise.
    std::string timeSeparator() const;
    void setTimeSeparator(std::optional<std::string> separator) {
        timeSeparator_ = std::move(separator);
    }

    // `time` in the user's long time format (LC_TIME's), as the error log
    // writes it; with a separator set by a test, HH<sep>MM<sep>SS.
    std::string longTimeText(const LocalDateTime& time) const;

    // Folder (ending in "/") of the library file, where CalvetorDLL.err lives.
    std::string logFolder() const;
    void setLogFolder(std::optional<std::string> folder) { logFolder_ = std::move(folder); }

  private:
    std::function<LocalDateTime()> clock_;
    std::optional<std::string> separator_;
    std::optional<std::string> timeSeparator_;
    std::optional<std::string> logFolder_;
};

} // namespace calvetor
