// The program as its front ends start it: settings from the program folder,
// the four channels, and a message from a port becoming a document, with
// fake ports on a fake clock.
#include "channel_fakes.hpp"
#include "channel_test_support.hpp"
#include "program/capture_program.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace calvetor::capture::testing {
namespace {

// Builds one numbered INI section whose CommPort is the device number. UniqueXMLFileName=N makes
// the channel write CalvetorCaptureData.xml in its output folder.
std::string channelSection(int device, const std::string& model, bool active,
                           const std::string& output) {
    return "[" + std::to_string(device) + "]\nDeviceActive=" + (active ? "Y" : "N") +
           "\nDeviceName=" + model + "\nCommPort=" + std::to_string(device) +
           "\nDataPath=" + output +
           "\nInDataPath=\nUniqueXMLFileName=N\nConnection=Local "
           "File\nWebDeviceID=\n";
}

// Takes the site INI from the [Equipment] line on, skipping the newline before it. If the heading
// were absent, npos + 1 would wrap to 0 and the whole file would be taken.
std::string equipmentSection() {
    const std::string site = readFile(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini");
    return site.substr(site.find("\n[Equipment]") + 1);
}

class CaptureProgramTest : public ::testing::Test {
  protected:
    // Copies the site's XML files into the program folder, next to the INI that writeIni creates.
    CaptureProgramTest() {
        for (const auto& entry : std::filesystem::directory_iterator(CALVETOR_SOURCE_DIR "/site"))
            if (entry.path().extension() == ".xml")
                std::filesystem::copy(entry.path(), home_.path());
    }

    void writeIni(const std::string& channels) {
        writeFile(home_.file("CalvetorCapture.ini"), channels + equipmentSection());
    }
    std::unique_ptr<CaptureProgram> load() {
        return CaptureProgram::Load(ProgramPaths(home_.path()), frontEnd_, fatal_);
    }
    static std::string corpus(const std::string& name) {
        return readFile(CALVETOR_SOURCE_DIR "/tests/corpus/" + name);
    }

    TempFolder home_, output_;
    FakeEventLoop loop_;
    ShownMessages prompt_;
    RecordingChannelView view_;
    FakePorts ports_;
    FakePortDirectory directory_;
    FrontEnd frontEnd_{loop_, prompt_, view_, view_, ports_.factory(), &directory_};
    // Receives the message that CaptureProgram::Load ends the start with when it returns null.
    std::string fatal_;
};

// No INI is written, so Load finds none.
TEST_F(CaptureProgramTest, AProgramFolderWithoutSettingsEndsTheStart) {
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(fatal_, "Can not find CalvetorCapture.ini file.\r\n"
                      "Please contact your Calvetor Service representative.");
}

TEST_F(CaptureProgramTest, AChannelWithoutItsSettingsEndsTheStartNamingIt) {
    // Section 2 has only DeviceActive, so reading its settings fails, and the message names
    // Device2.
    writeIni(channelSection(1, "NV-310", false, output_.path()) + "[2]\nDeviceActive=N\n");
    EXPECT_EQ(load(), nullptr);
    EXPECT_EQ(fatal_, "Read of INI file settings for Device2 failed.\r\n"
                      "Please contact your Calvetor Service representative.");
}

TEST_F(CaptureProgramTest, AMessageOnAPortBecomesADocumentAndTheInstrumentIsAnswered) {
    writeIni(channelSection(1, "NV-310", false, output_.path()) +
             channelSection(2, "TQ-410", true, output_.path()) +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    // Channel 2 uses COM2, which the fake directory serves as /dev/ttyS1.
    directory_.plugIn("/dev/ttyS1");
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    EXPECT_FALSE(program->Activate()); // the active port is connected: nothing to show
    EXPECT_EQ(view_.lastLabel(1)->text, "Connected: COM2");
    EXPECT_EQ(view_.lastLabel(0)->text, "Disabled");

    // ports_[1] is channel 2's port. The noise in front of the message must be skipped for the
    // document to appear.
    ports_[1].receive("noise" + corpus("TQ-410/plain-both-eyes.msg"));
    // Lets the fake loop's timers run for 100 ms of fake time.
    loop_.advance(100);
    program->Unload(); // the delivery in hand finishes
    const std::string document = readFile(output_.file("CalvetorCaptureData.xml"));
    EXPECT_NE(document.find("<Tonometer_Data>"), std::string::npos) << document;
    // No message box appears when a message is captured without trouble.
    EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(CaptureProgramTest, AnActiveChannelWithoutItsPortAsksForTheWindow) {
    writeIni(channelSection(1, "NV-310", true, output_.path()) +
             channelSection(2, "NV-310", false, output_.path()) +
             channelSection(3, "NV-310", false, output_.path()) +
             channelSection(4, "NV-310", false, output_.path()));
    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    // Channel 1 is active, but /dev/ttyS0 was never plugged in, so Activate asks for the window.
    EXPECT_TRUE(program->Activate());
    EXPECT_EQ(view_.lastLabel(0)->text, "Port NOT Found");
}

} // namespace
} // namespace calvetor::capture::testing
