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

const std::string kSite = CALVETOR_SOURCE_DIR "/site/";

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
    EXPECT_EQ(withChannelsOff(ini), "; [1] DeviceActive=Y stays in a comment\r\n"
                                    "[1]\r\nDeviceActive=N\r\nDeviceName=NV-310\r\n"
                                    "[2]\r\nDeviceActive=N\r\nDeviceActive=Y\r\n"
                                    "[3]\r\nDeviceName=TQ-410\r\n"
                                    "[Equipment]\r\nDeviceActive=Y\r\n");
}

TEST(SiteDefaults, FillANewFolderWithEveryFileAndTheChannelsOff) {
    TempFolder base;
    const std::string folder = base.file("share/CalvetorCapture/");
    const FillOutcome outcome = fillProgramFolder(folder, kSite);

    EXPECT_TRUE(outcome.failed.empty());
    std::vector<std::string> expected;
    for (const auto& entry : fs::directory_iterator(kSite))
        if (entry.is_regular_file() && entry.path().filename() != ".gitattributes")
            expected.push_back(entry.path().filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(outcome.written, expected);
    EXPECT_EQ(modeOf(folder), 0700u);

    const IniFile ini(folder + "CalvetorCapture.ini");
    for (const char* channel : {"1", "2", "3", "4"})
        EXPECT_EQ(ini.GetString(channel, "DeviceActive"), "N") << channel;
    EXPECT_EQ(ini.GetString("1", "DeviceName"), "NV-310");
    EXPECT_EQ(modeOf(ini.path()), 0600u);
    EXPECT_EQ(readFile(folder + "LM_DataTemplate.xml"), readFile(kSite + "LM_DataTemplate.xml"));
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left " << entry.path();
}

TEST(SiteDefaults, AFileTheFolderHoldsIsNeverReplaced) {
    TempFolder folder;
    writeFile(folder.file("CalvetorCapture.ini"), "[1]\nDeviceActive=Y\n");
    writeFile(folder.file("LM_DataTemplate.xml"), "mine");

    const FillOutcome outcome = fillProgramFolder(folder.path(), kSite);

    EXPECT_TRUE(outcome.failed.empty());
    EXPECT_EQ(readFile(folder.file("CalvetorCapture.ini")), "[1]\nDeviceActive=Y\n");
    EXPECT_EQ(readFile(folder.file("LM_DataTemplate.xml")), "mine");
    EXPECT_EQ(std::count(outcome.written.begin(), outcome.written.end(), "LM_DataTemplate.xml"), 0);
    EXPECT_TRUE(fileExists(folder.file("AR_DataTemplate.xml")));
}

TEST(SiteDefaults, AFolderThatCannotBeMadeFailsEveryFile) {
    TempFolder base;
    writeFile(base.file("file"), "");
    const FillOutcome outcome = fillProgramFolder(base.file("file/CalvetorCapture"), kSite);
    EXPECT_TRUE(outcome.written.empty());
    EXPECT_FALSE(outcome.failed.empty());
}

TEST(SiteDefaults, TheUserGuideOfTheProgramFolderComesFirstThenTheInstalledOne) {
    TempFolder program;
    TempFolder data;
    const ProgramPaths paths(program.path());
    EXPECT_EQ(findUserGuide(paths, data.path()), program.file("CalvetorCapture-UG.pdf"));
    writeFile(data.file("CalvetorCapture-UG.pdf"), "%PDF");
    EXPECT_EQ(findUserGuide(paths, data.path()), data.file("CalvetorCapture-UG.pdf"));
    writeFile(program.file("CalvetorCapture-UG.pdf"), "%PDF");
    EXPECT_EQ(findUserGuide(paths, data.path()), program.file("CalvetorCapture-UG.pdf"));
}

} // namespace
} // namespace calvetor::capture
