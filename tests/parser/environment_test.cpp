// The separators the library takes from the user's locale: they follow the
// environment's locale names, also after a change and on other threads,
// although the locale files are not read again for every number.
#include "core/environment.hpp"
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace calvetor {
namespace {

namespace fs = std::filesystem;

// A Finnish locale (decimal comma, "%H.%M.%S") compiled into a temporary folder that LOCPATH names;
// the variables the test changes are put back afterwards.
class UserLocale : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        folder_ = fs::temp_directory_path() / ("calvetor-locale-" + std::to_string(getpid()));
        fs::create_directories(folder_);
        const std::string compile = "localedef -i fi_FI -f UTF-8 '" +
                                    (folder_ / "fi_FI.UTF-8").string() + "' >/dev/null 2>&1";
        compiled_ = std::system(compile.c_str()) == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }

    void SetUp() override {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            saved_.push_back(value == nullptr ? std::nullopt : std::optional<std::string>(value));
        }
        if (!compiled_) GTEST_SKIP() << "localedef cannot compile fi_FI (package locales missing)";
        setenv("LOCPATH", folder_.c_str(), 1);
        unsetenv("LC_ALL");
    }
    void TearDown() override {
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (saved_[i])
                setenv(kVariables[i], saved_[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
    }

    static constexpr std::array<const char*, 5> kVariables{"LOCPATH", "LC_ALL", "LC_NUMERIC",
                                                           "LC_TIME", "LANG"};
    static inline fs::path folder_;
    static inline bool compiled_ = false;
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(UserLocale, DecimalSeparatorFollowsEveryChangeOfTheEnvironment) {
    setenv("LANG", "C", 1);
    setenv("LC_NUMERIC", "fi_FI.UTF-8", 1);
    EXPECT_EQ(GetLocaleDecimalSeparator(), ",");
    EXPECT_TRUE(IsNumericText("1,25"));
    EXPECT_TRUE(IsNumericText("1.25")); // the instruments' point stands for it

    unsetenv("LC_NUMERIC");
    EXPECT_EQ(GetLocaleDecimalSeparator(), ".");
    EXPECT_FALSE(IsNumericText("1,25"));

    setenv("LC_ALL", "fi_FI.UTF-8", 1);
    EXPECT_EQ(GetLocaleDecimalSeparator(), ",");
    // Another thread reads the same environment.
    EXPECT_EQ(std::async(std::launch::async, GetLocaleDecimalSeparator).get(), ",");
}

TEST_F(UserLocale, TimeSeparatorAndLogTimeFollowTheEnvironmentToo) {
    const LocalDateTime time{2026, 7, 4, 14, 5, 9};
    auto& environment = Environment::instance();
    setenv("LC_TIME", "fi_FI.UTF-8", 1);
    EXPECT_EQ(environment.timeSeparator(), ".");
    EXPECT_EQ(environment.longTimeText(time), "14.05.09");
    setenv("LC_TIME", "no_such_locale", 1);
    EXPECT_EQ(environment.timeSeparator(), ":");
    EXPECT_EQ(environment.longTimeText(time), "14:05:09");
    setenv("LC_TIME", "fi_FI.UTF-8", 1);
    EXPECT_EQ(environment.timeSeparator(), ".");
    EXPECT_EQ(environment.longTimeText(time), "14.05.09");
}

} // namespace
} // namespace calvetor
