/*
 * Tests how the program folder is chosen and how file paths are built from it. parseCommandLine
 * takes "--home <folder>" out of the arguments and joins the rest with single spaces.
 * resolveProgramFolder prefers that option, then the CALVETOR_HOME variable, then the running
 * executable's folder, and always returns an absolute path ending in a slash. ProgramPaths then
 * appends fixed file names to that folder. The fixture saves and restores CALVETOR_HOME so that a
 * test setting it cannot change the result of a later test.
 */
#include "app/program_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace calvetor::capture {
namespace {

TEST(CommandLine, TakesTheHomeOptionOutOfTheText) {
    const CommandLine line = parseCommandLine({"--home", "/opt/site", "tray", "start"});
    EXPECT_EQ(line.home, "/opt/site");
    EXPECT_EQ(line.text, "tray start");

    // With no option, home is an empty optional rather than an empty string.
    EXPECT_FALSE(parseCommandLine({}).home);
    EXPECT_EQ(parseCommandLine({}).text, "");
    // "--home" as the last argument has no value to take, so parsing throws instead of returning
    // an empty home.
    EXPECT_THROW(parseCommandLine({"x", "--home"}), std::invalid_argument);
}

class ProgramFolderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (const char* value = std::getenv("CALVETOR_HOME")) saved_ = value;
    }
    void TearDown() override {
        if (saved_)
            setenv("CALVETOR_HOME", saved_->c_str(), 1);
        else
            unsetenv("CALVETOR_HOME");
    }
    std::optional<std::string> saved_;
};

TEST_F(ProgramFolderTest, HomeOptionThenEnvironmentThenExecutableFolder) {
    setenv("CALVETOR_HOME", "/srv/calvetor", 1);
    EXPECT_EQ(resolveProgramFolder(std::string("/opt/site")), "/opt/site/");
    EXPECT_EQ(resolveProgramFolder(std::nullopt), "/srv/calvetor/");

    unsetenv("CALVETOR_HOME");
    // /proc/self/exe is the Linux link to the running test binary, so its parent is the folder the
    // last fallback must give.
    const auto executable = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(resolveProgramFolder(std::nullopt), executable.parent_path().string() + "/");
}

TEST_F(ProgramFolderTest, RelativeHomeBecomesAbsolute) {
    const std::string folder = resolveProgramFolder(std::string("site/"));
    // A relative home is resolved against the current working directory, and the slash is kept at
    // the end.
    EXPECT_EQ(folder, (std::filesystem::current_path() / "site").string() + "/");
}

TEST(ProgramPaths, FormsEveryFileFromTheFolder) {
    // The folder is given without a trailing slash, and folder() adds one before every file name
    // is joined to it.
    const ProgramPaths paths("/opt/cc");
    EXPECT_EQ(paths.folder(), "/opt/cc/");
    EXPECT_EQ(paths.ini(), "/opt/cc/CalvetorCapture.ini");
    EXPECT_EQ(paths.errorLog(), "/opt/cc/CalvetorCapture.err");
    EXPECT_EQ(paths.traceLog(), "/opt/cc/CalvetorCapture.log");
    EXPECT_EQ(paths.userGuide(), "/opt/cc/CalvetorCapture-UG.pdf");
    EXPECT_EQ(paths.file("NV-310Data.dat"), "/opt/cc/NV-310Data.dat");
}

} // namespace
} // namespace calvetor::capture
