// A new user's program folder filled from the installed site defaults: every
// file the folder lacks, the settings with every channel off, nothing of the
// user's replaced; and where the user guide is looked for.
#include "program/site_defaults.hpp"
#include "settings/ini_file.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

namespace fs = std::filesystem;

// The trailing slash lets tests append file names directly, as in kSite + "LM_DataTemplate.xml".
const std::string kSite = CALVETOR_SOURCE_DIR "/site/";

// The mask keeps only the permission, setuid, setgid and sticky bits, so a folder compares
// directly with 0700u. The stat result is not checked, and a failed stat leaves the zeroed mode 0.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status.st_mode & 07777;
}

TEST(SiteDefaults, ChannelsAreSwitchedOffAndNothingElseChanges) {
    const std::string ini = "; [1] DeviceActive=Y stays in a comment\r\n"
                            "[1]\r\nDeviceActive=Y\r\nDeviceName=NV-310\r\n"
                            "[2]\r\ndeviceactive = y\r\nDeviceActive=Y\r\n"
                            "[3]\r\nDeviceName=TQ-410\r\n"
                            "[Equipment]\r\nDeviceActive=Y\r\n";
    // Only the channel sections [1] and [2] change, and the commented line stays as it was. In
    // [2], only the first key matching without case is rewritten, as "DeviceActive=N", and the
    // later duplicate keeps Y. [3] gains no key, [Equipment] keeps Y, and the CR LF breaks stay.
    EXPECT_EQ(withChannelsOff(ini), "; [1] DeviceActive=Y stays in a comment\r\n"
                                    "[1]\r\nDeviceActive=N\r\nDeviceName=NV-310\r\n"
                                    "[2]\r\nDeviceActive=N\r\nDeviceActive=Y\r\n"
                                    "[3]\r\nDeviceName=TQ-410\r\n"
                                    "[Equipment]\r\nDeviceActive=Y\r\n");
}

TEST(SiteDefaults, FillANewFolderWithEveryFileAndTheChannelsOff) {
    TempFolder base;
    const std::string folder = base.file("share/CalvetorCapture/");
    // Neither share/ nor the program folder exists yet, so the fill must make both before any file
    // is written.
    const FillOutcome outcome = fillProgramFolder(folder, kSite);

    EXPECT_TRUE(outcome.failed.empty());
    std::vector<std::string> expected;
    // Every regular site file except .gitattributes is expected, sorted, so written must be
    // complete and sorted. A file added to site/ needs no change here.
    for (const auto& entry : fs::directory_iterator(kSite))
        if (entry.is_regular_file() && entry.path().filename() != ".gitattributes")
            expected.push_back(entry.path().filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outcome.written, expected);
    EXPECT_EQ(modeOf(folder), 0700u);

    const IniFile ini(folder + "CalvetorCapture.ini");
    // Every channel is off, while other keys such as DeviceName keep their site values.
    for (const char* channel : {"1", "2", "3", "4"})
        EXPECT_EQ(ini.GetString(channel, "DeviceActive"), "N") << channel;
    EXPECT_EQ(ini.GetString("1", "DeviceName"), "NV-310");
    EXPECT_EQ(modeOf(ini.path()), 0600u);
    EXPECT_EQ(readFile(folder + "LM_DataTemplate.xml"), readFile(kSite + "LM_DataTemplate.xml"));
    // No name starting with a dot may remain, so temporary files from the writes must be gone.
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left " << entry.path();
}

TEST(SiteDefaults, TheExampleFoldersMoveIntoTheProgramFolderAndNoOtherFolderDoes) {
    // A program folder holding this many characters makes the moved path longer than a stored
    // value may be, so that case keeps its folder.
    const std::string longName(IniFile::kMaxValueLength, 'x');
    struct Case {
        std::string folder, programFolder, expected;
    } cases[] = {
        {"/var/lib/calvetor/out/lensmeter/", "/home/ann/.local/share/CalvetorCapture/",
         "/home/ann/.local/share/CalvetorCapture/out/lensmeter/"},
        {"/var/lib/calvetor/out/lensmeter/", "/var/lib/calvetor-capture/",
         "/var/lib/calvetor-capture/out/lensmeter/"},
        {"/var/lib/calvetor/in/phoropter", "/var/lib/calvetor-capture/front/",
         "/var/lib/calvetor-capture/front/in/phoropter/"},
        {" /var/lib/calvetor/out/a/./b/ ", "/p/", "/p/out/a/b/"},
        {"/var/lib/calvetor/", "/p/", "/var/lib/calvetor/"},
        {"/var/lib/calvetor/../../../etc/", "/p/", "/var/lib/calvetor/../../../etc/"},
        {"/var/lib/calvetor/out/../..", "/p/", "/var/lib/calvetor/out/../.."},
        {"/var/lib/calvetor-other/out/", "/p/", "/var/lib/calvetor-other/out/"},
        {"/srv/emr/import/", "/p/", "/srv/emr/import/"},
        {"relative/out/", "/p/", "relative/out/"},
        {"/var/lib/calvetor/out/", "/p/" + longName + "/", "/var/lib/calvetor/out/"},
        {"/var/lib/calvetor/out/", "/p/a\nDeviceActive=Y/", "/var/lib/calvetor/out/"},
    };
    for (const Case& c : cases) {
        // The case's folder sits in channel [3] with an empty InDataPath, and in an [Other]
        // section under the site root. Only the channel's non-empty path may move.
        const MovedFolders moved = withExampleFoldersIn(
            "[3]\r\nDataPath=" + c.folder +
                "\r\nInDataPath=\r\n[Other]\r\nDataPath=/var/lib/calvetor/x/\r\n",
            c.programFolder);
        const IniText text(moved.iniText);
        EXPECT_EQ(text.value("3", "DataPath"), c.expected) << c.folder << " in " << c.programFolder;
        EXPECT_EQ(text.value("3", "InDataPath"), "") << c.folder;
        EXPECT_EQ(text.value("Other", "DataPath"), "/var/lib/calvetor/x/");
        // folders lists each rewritten path, so it is empty exactly when the value was kept.
        const bool wasMoved = c.expected != c.folder;
        EXPECT_EQ(moved.folders,
                  wasMoved ? std::vector<std::string>{c.expected} : std::vector<std::string>{})
            << c.folder;
    }
}

TEST(SiteDefaults, TheNewSettingsFindTheirFoldersMadeWithTheProgramFoldersPermissions) {
    // Two modes show that the made folders copy the program folder's mode. chmod follows
    // create_directory because the umask would otherwise change the mode.
    for (const mode_t programMode : {0700u, 0750u}) {
        TempFolder base;
        const std::string folder = base.file("CalvetorCapture/");
        fs::create_directory(folder);
        chmod(folder.c_str(), programMode);

        const FillOutcome outcome = fillProgramFolder(folder, kSite);

        const IniFile ini(folder + "CalvetorCapture.ini");
        // These are the moved site paths in the order the fill reports making them. Channels 1 and
        // 3 are checked against the written settings below.
        const std::vector<std::string> expected{
            folder + "out/lensmeter/", folder + "out/tonometer/", folder + "out/phoropter/",
            folder + "in/phoropter/", folder + "out/autorefractor/"};
        EXPECT_EQ(outcome.foldersMade, expected);
        EXPECT_TRUE(outcome.foldersFailed.empty());
        EXPECT_EQ(ini.GetString("1", "DataPath"), folder + "out/lensmeter/");
        EXPECT_EQ(ini.GetString("3", "InDataPath"), folder + "in/phoropter/");
        for (const std::string& made : expected)
            EXPECT_TRUE(fs::is_directory(made)) << made;
        // The intermediate "out" folder, made on the way, gets the program folder's mode too.
        for (const char* made : {"out", "out/lensmeter", "in/phoropter"})
            EXPECT_EQ(modeOf(folder + made), programMode) << made;
    }
}

TEST(SiteDefaults, AFolderThatCannotBeMadeIsReportedAndTheSettingsStillWritten) {
    TempFolder folder;
    // A regular file named "in" blocks in/phoropter/. Only that folder fails, while the four under
    // out/ are made.
    writeFile(folder.file("in"), "a file where a folder should be");
    const FillOutcome outcome = fillProgramFolder(folder.path(), kSite);
    EXPECT_EQ(outcome.foldersFailed, std::vector<std::string>{folder.file("in/phoropter/")});
    EXPECT_EQ(outcome.foldersMade.size(), 4u);
    EXPECT_TRUE(outcome.failed.empty());
    // The settings still point InDataPath at the folder that could not be made.
    EXPECT_EQ(IniFile(folder.file("CalvetorCapture.ini")).GetString("3", "InDataPath"),
              folder.file("in/phoropter/"));
}

TEST(SiteDefaults, AFileTheFolderHoldsIsNeverReplaced) {
    TempFolder folder;
    writeFile(folder.file("CalvetorCapture.ini"), "[1]\nDeviceActive=Y\n");
    writeFile(folder.file("LM_DataTemplate.xml"), "mine");

    const FillOutcome outcome = fillProgramFolder(folder.path(), kSite);

    EXPECT_TRUE(outcome.failed.empty());
    // The user's files are kept byte for byte and are not counted as written, while files the
    // folder lacked are still copied.
    EXPECT_EQ(readFile(folder.file("CalvetorCapture.ini")), "[1]\nDeviceActive=Y\n");
    EXPECT_EQ(readFile(folder.file("LM_DataTemplate.xml")), "mine");
    EXPECT_EQ(std::count(outcome.written.begin(), outcome.written.end(), "LM_DataTemplate.xml"), 0);
    EXPECT_TRUE(fileExists(folder.file("AR_DataTemplate.xml")));
    // The user's settings file was kept, so no folders are made for the site paths.
    EXPECT_TRUE(outcome.foldersMade.empty());
    EXPECT_FALSE(fs::exists(folder.file("out")));
}

TEST(SiteDefaults, AFolderThatCannotBeMadeFailsEveryFile) {
    TempFolder base;
    writeFile(base.file("file"), "");
    // The parent is a regular file, so the folder cannot be made and every file is reported
    // failed.
    const FillOutcome outcome = fillProgramFolder(base.file("file/CalvetorCapture"), kSite);
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_FALSE(outcome.failed.empty());
}

TEST(SiteDefaults, TheUserGuideOfTheProgramFolderComesFirstThenTheInstalledOne) {
    TempFolder program;
    TempFolder data;
    const ProgramPaths paths(program.path());
    // The lookup order is the program folder's copy if it exists, then the data folder's copy.
    // With neither present, the program folder's path is returned anyway.
    EXPECT_EQ(findUserGuide(paths, data.path()), program.file("CalvetorCapture-UG.pdf"));
    writeFile(data.file("CalvetorCapture-UG.pdf"), "%PDF");
    EXPECT_EQ(findUserGuide(paths, data.path()), data.file("CalvetorCapture-UG.pdf"));
    writeFile(program.file("CalvetorCapture-UG.pdf"), "%PDF");
    EXPECT_EQ(findUserGuide(paths, data.path()), program.file("CalvetorCapture-UG.pdf"));
}

} // namespace
} // namespace calvetor::capture
