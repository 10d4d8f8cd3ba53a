/*
 * Checks how the capture program finds the folder for its settings and logs: the --home option
 * taken out of the command line, the order in which chooseProgramFolder tries its sources and
 * which choices are per user, how processFolderSources fills those sources from the environment
 * and /proc/self/exe, and the file names ProgramPaths builds under the chosen folder. The expected
 * folders end in "/" and relative ones become absolute against the current directory.
 */
#include "app/program_folder.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace calvetor::capture {
namespace {

TEST(CommandLine, TakesTheHomeOptionOutOfTheText) {
    // The option and its value are removed and the remaining arguments are joined with single
    // blanks; a trailing --home with no value throws invalid_argument.
    const CommandLine line = parseCommandLine({"--home", "/opt/site", "tray", "start"});
    EXPECT_EQ(line.home, "/opt/site");
    EXPECT_EQ(line.text, "tray start");

    EXPECT_FALSE(parseCommandLine({}).home);
    EXPECT_EQ(parseCommandLine({}).text, "");
    EXPECT_THROW(parseCommandLine({"x", "--home"}), std::invalid_argument);
}

// Which folder wins, given what the process knows. The executable's folder
// counts only when it holds the settings file; an installed program's does
// not, and the user's own folder follows the XDG rules.
TEST(ProgramFolder, IsChosenFromTheFirstSourceThatNamesOne) {
    testing::TempFolder buildTree;
    testing::writeFile(buildTree.file("CalvetorCapture.ini"), "");
    testing::TempFolder installed;
    const std::string buildBin = buildTree.path();
    const std::string usrBin = installed.path();
    // Sources go in the order --home, CALVETOR_HOME, the executable's folder, XDG_DATA_HOME and a
    // home folder; an empty entry means that source names nothing.
    struct Case {
        const char* what;
        FolderSources sources;
        std::string folder;
        bool perUser;
    };
    // Only buildTree holds CalvetorCapture.ini, so the executable's folder wins ahead of XDG for
    // buildBin but not for usrBin, which serves only when every other source is empty. perUser is
    // true just for the XDG and ~/.local/share choices, and "/home/u/" yields no doubled slash.
    const Case cases[] = {
        {"--home first", {"/opt/site", "/srv/cc", buildBin, "/x", "/home/u"}, "/opt/site/", false},
        {"then CALVETOR_HOME", {{}, "/srv/cc", buildBin, "/x", "/home/u"}, "/srv/cc/", false},
        {"an empty --home counts not", {"", "/srv/cc", usrBin, {}, {}}, "/srv/cc/", false},
        {"then the program's folder with its settings",
         {{}, {}, buildBin, "/x", "/home/u"},
         buildBin,
         false},
        {"then XDG_DATA_HOME",
         {{}, {}, usrBin, "/x/data", "/home/u"},
         "/x/data/CalvetorCapture/",
         true},
        {"a relative XDG_DATA_HOME counts not",
         {{}, {}, usrBin, "data", "/home/u"},
         "/home/u/.local/share/CalvetorCapture/",
         true},
        {"then ~/.local/share",
         {{}, {}, usrBin, {}, "/home/u/"},
         "/home/u/.local/share/CalvetorCapture/",
         true},
        {"no home at all: the program's folder", {{}, {}, usrBin, {}, {}}, usrBin, false},
    };
    for (const Case& test : cases) {
        const ProgramFolder chosen = chooseProgramFolder(test.sources);
        EXPECT_EQ(chosen.path, test.folder) << test.what;
        EXPECT_EQ(chosen.perUser, test.perUser) << test.what;
    }
}

TEST(ProgramFolder, ARelativeHomeBecomesAbsolute) {
    // "site/" is taken against the current directory, giving cwd/site/.
    const ProgramFolder chosen = chooseProgramFolder({"site/", {}, "/usr/bin/", {}, {}});
    EXPECT_EQ(chosen.path, (std::filesystem::current_path() / "site").string() + "/");
}

TEST(ProgramFolder, TheProcessSourcesAreItsEnvironment) {
    // Both variables are saved first and set back at the end, since the test changes the
    // environment of the whole test process.
    const auto saved = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto home = saved("CALVETOR_HOME");
    const auto data = saved("XDG_DATA_HOME");
    setenv("CALVETOR_HOME", "/srv/calvetor", 1);
    setenv("XDG_DATA_HOME", "/tmp/data", 1);
    const FolderSources sources = processFolderSources(std::string("/opt/site"));
    EXPECT_EQ(sources.home, "/opt/site");
    EXPECT_EQ(sources.environment, "/srv/calvetor");
    EXPECT_EQ(sources.xdgDataHome, "/tmp/data");
    EXPECT_EQ(sources.executableFolder,
              std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/");
    // With no --home, the CALVETOR_HOME set above is chosen and gains its trailing slash.
    EXPECT_EQ(resolveProgramFolder(std::nullopt), "/srv/calvetor/");
    for (const auto& [name, value] : {std::pair{"CALVETOR_HOME", home}, {"XDG_DATA_HOME", data}})
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
}

TEST(ProgramPaths, FormsEveryFileFromTheFolder) {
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
