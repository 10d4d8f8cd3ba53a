/*
 * Tests IniFile, which reads and rewrites the settings text. Reads match sections and keys
 * regardless of case, trim blanks, drop enclosing quotes, use the first section and key of a name,
 * and cut values to 254 characters. A write changes only the key's line, or adds the key to the
 * end of the first matching section, or adds a new section at the end of the file. It keeps the
 * file's line breaks and mode and replaces a link at the name. A refused write leaves the file and
 * the folder as they were.
 */
#include "settings/ini_file.hpp"

#include "app/files.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

using namespace testing;

// A site file as it is met in the field: comments, blank lines, a foreign
// section, a quoted section name, CR LF line breaks, odd spacing and case.
const std::string kSiteFile = "; Calvetor Capture settings\r\n"
                              "\r\n"
                              "[1]\r\n"
                              "; first instrument\r\n"
                              "DeviceActive=Y\r\n"
                              "  deviceNAME = NV-310  \r\n"
                              "DataPath=\"/data/out/\"\r\n"
                              "\r\n"
                              "[Vendor Tools]\r\n"
                              "Colour=blue\r\n"
                              "\r\n"
                              "[\"WebConnection.ECP\"]\r\n"
                              "URL=https://emr.example/pos/?src=calvetor&\r\n"
                              "\r\n"
                              "[1]\r\n"
                              "DeviceName=ignored, second section of that name\r\n";

class IniFileTest : public ::testing::Test {
  protected:
    IniFileTest() : ini_(folder_.file("CalvetorCapture.ini")) {}
    void useFile(const std::string& text) { writeFile(ini_.path(), text); }
    std::string fileText() const { return readFile(ini_.path()); }

    TempFolder folder_;
    IniFile ini_;
};

TEST_F(IniFileTest, ReadsLikeTheProfileFunctions) {
    // [Equipment] is added with a repeated key in another case, an empty value and a 300-character
    // value, to test first-wins, empty-versus-default and the length cut.
    useFile(kSiteFile + "[Equipment]\r\nNumber=2\r\nnumber=5\r\nEmpty=\r\nLong=" +
            std::string(300, 'x') + "\r\n");
    struct Case {
        const char* section;
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"1", "DeviceName", "NV-310"},          // blanks around key and value, case of the key
        {"1", "DataPath", "/data/out/"},        // enclosing quotes dropped
        {"1", "; first instrument", "default"}, // a comment is not a key
        {"EQUIPMENT", "NUMBER", "2"},           // first of two keys
        {"Equipment", "Empty", ""},             // present but empty: not the default
        {"Equipment", "Long", std::string(254, 'x')},
        {"\"WebConnection.ECP\"", "url", "https://emr.example/pos/?src=calvetor&"},
        {"WebConnection.ECP", "URL", "default"}, // the quotes are part of the name
        {"Vendor Tools", "Missing", "default"},
        {"2", "DeviceName", "default"},
    };
    for (const Case& item : cases)
        EXPECT_EQ(ini_.GetString(item.section, item.key, "default"), item.expected)
            << item.section << " / " << item.key;

    // A file that does not exist yields the given default.
    EXPECT_EQ(IniFile(folder_.file("absent.ini")).GetString("1", "DeviceName", "d"), "d");
    // Only the first [1] section is listed, without its comment. Keys keep their written case, and
    // values are trimmed.
    const auto entries = ini_.ReadSection("1");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].key, "deviceNAME");
    EXPECT_EQ(entries[1].value, "NV-310");
}

TEST_F(IniFileTest, WritingChangesOnlyTheKeysLineAndKeepsEverythingElse) {
    useFile(kSiteFile);
    // The key takes the caller's spelling, DEVICENAME, and the line loses its padding.
    ASSERT_TRUE(ini_.WriteString("1", "DEVICENAME", "TQ-410"));
    // CommPort goes after the last key of the first [1], ahead of the blank line that ends it.
    ASSERT_TRUE(ini_.WriteString("1", "CommPort", "3"));
    ASSERT_TRUE(ini_.WriteString("\"WebConnection.ECP\"", "UserName", "clinic"));
    // [Equipment] is absent, so it is appended at the end of the file with the file's CR LF
    // breaks.
    ASSERT_TRUE(ini_.WriteString("Equipment", "Number", "0"));

    EXPECT_EQ(fileText(), "; Calvetor Capture settings\r\n"
                          "\r\n"
                          "[1]\r\n"
                          "; first instrument\r\n"
                          "DeviceActive=Y\r\n"
                          "DEVICENAME=TQ-410\r\n"
                          "DataPath=\"/data/out/\"\r\n"
                          "CommPort=3\r\n"
                          "\r\n"
                          "[Vendor Tools]\r\n"
                          "Colour=blue\r\n"
                          "\r\n"
                          "[\"WebConnection.ECP\"]\r\n"
                          "URL=https://emr.example/pos/?src=calvetor&\r\n"
                          "UserName=clinic\r\n"
                          "\r\n"
                          "[1]\r\n"
                          "DeviceName=ignored, second section of that name\r\n"
                          "[Equipment]\r\n"
                          "Number=0\r\n");
}

TEST_F(IniFileTest, KeepsTheFilesLineBreaksAndEndsAnUnterminatedLastLine) {
    // The file uses LF without a final break, so one is added before the appended lines, and LF is
    // used throughout.
    useFile("[1]\nDeviceName=NV-310");
    ASSERT_TRUE(ini_.WriteString("1", "CommPort", "4"));
    ASSERT_TRUE(ini_.WriteString("2", "CommPort", "5"));
    EXPECT_EQ(fileText(), "[1]\nDeviceName=NV-310\nCommPort=4\n[2]\nCommPort=5\n");
}

TEST_F(IniFileTest, CreatesAMissingFileReadableByItsOwnerOnly) {
    // A missing file is created with CR LF breaks and readable and writable by its owner only.
    ASSERT_TRUE(ini_.WriteString("1", "DeviceActive", "N"));
    EXPECT_EQ(fileText(), "[1]\r\nDeviceActive=N\r\n");
    struct stat status {};
    ASSERT_EQ(stat(ini_.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(IniFileTest, AnExistingFileKeepsItsMode) {
    useFile("[1]\r\n");
    chmod(ini_.path().c_str(), 0640);

    // The rewrite keeps 0640 instead of resetting an existing file to 0600.
    ASSERT_TRUE(ini_.WriteString("1", "CommPort", "2"));
    EXPECT_EQ(fileText(), "[1]\r\nCommPort=2\r\n");
    struct stat status {};
    ASSERT_EQ(stat(ini_.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0640u);
}

// A link planted at the settings file's name must not turn a save into a
// write to the file it points to (another program's settings, a document).
TEST_F(IniFileTest, ALinkAtTheNameIsReplacedByTheFileAndItsTargetStaysUntouched) {
    // The target gets mode 0644 so the test can tell whether the settings file took the link
    // target's mode.
    TempFolder elsewhere;
    const std::string target = elsewhere.file("target.ini");
    writeFile(target, "[1]\r\n");
    chmod(target.c_str(), 0644);
    std::filesystem::create_symlink(target, ini_.path());

    ASSERT_TRUE(ini_.WriteString("1", "CommPort", "2"));
    // After the write the name holds a regular file with mode 0600. The target keeps its content
    // and mode.
    EXPECT_FALSE(std::filesystem::is_symlink(ini_.path()));
    EXPECT_EQ(fileText(), "[1]\r\nCommPort=2\r\n");
    struct stat status {};
    ASSERT_EQ(stat(ini_.path().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(readFile(target), "[1]\r\n");
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0644u);
}

TEST_F(IniFileTest, RefusedWritesLeaveTheFileAsItWasAndNoTemporaryFiles) {
    useFile(kSiteFile);
    // A value or section name holding a line break is refused, and the file stays byte for byte as
    // it was.
    EXPECT_FALSE(ini_.WriteString("1", "WebDeviceID", "x\r\n[2]\r\nDeviceActive=Y"));
    EXPECT_FALSE(ini_.WriteString("1\n", "CommPort", "1"));
    EXPECT_EQ(fileText(), kSiteFile);

    // A file that cannot be read is not overwritten with a fresh one.
    std::filesystem::create_directory(folder_.file("folder.ini"));
    // Both the IniFile write and replaceFileAtomically refuse a path that is a folder, and the
    // folder is left in place.
    EXPECT_FALSE(IniFile(folder_.file("folder.ini")).WriteString("1", "CommPort", "1"));
    EXPECT_FALSE(replaceFileAtomically(folder_.file("folder.ini"), "[1]\r\n", 0600));
    EXPECT_TRUE(std::filesystem::is_directory(folder_.file("folder.ini")));
    // A path whose folder is missing cannot be written.
    EXPECT_FALSE(IniFile(folder_.file("no-folder/x.ini")).WriteString("1", "CommPort", "1"));

    // Only the INI file and the folder remain, so none of the refused writes left a temporary file
    // behind.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_.path()))
        ++files;
    EXPECT_EQ(files, 2u); // the INI file and the folder
}

} // namespace
} // namespace calvetor::capture
