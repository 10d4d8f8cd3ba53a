// The site's example CalvetorCapture.ini, loaded and saved the way start-up
// and the Save button do it.
#include "settings/comm_params.hpp"
#include "settings/equipment.hpp"
#include "settings/model_table.hpp"
#include "settings/parser_library.hpp"
#include "settings/web_connections.hpp"

#include "support/program_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

using ::testing::_;
using namespace testing;

// Never written to: each test copies it into the program folder and compares saved output against
// it.
const std::string kSiteExample = CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini";

class SettingsFileTest : public ProgramFolderFixture {
  protected:
    SettingsFileTest()
        : ProgramFolderFixture({2025, 3, 4, 5, 6, 7}),
          library_(CALVETOR_BIN_DIR "/libCalvetorData.so"),
          parser_(library_.create(kParserProgId)) {
        // A fresh copy for each test, set owner-only so the save test can check that the mode
        // survives.
        std::filesystem::copy_file(kSiteExample, paths_.ini());
        chmod(paths_.ini().c_str(), 0600);
    }

    // What start-up loads.
    void load() {
        // Same order as start-up: the equipment list, then the web connections, then one record
        // per device section 1 to 4.
        equipment_.Load(ini_);
        web_.LoadAll(ini_, reporter_);
        channels_.clear();
        for (std::int16_t device = 1; device <= 4; ++device) {
            channels_.push_back(std::make_unique<clsCommParams>(ini_));
            // An ASSERT here returns from load only, so the test goes on with fewer than four
            // channels.
            ASSERT_TRUE(channels_.back()->ReadDeviceParams(device)) << device;
        }
    }
    // What Save writes.
    void save() {
        for (std::int16_t device = 1; device <= 4; ++device)
            ASSERT_TRUE(channels_[static_cast<std::size_t>(device - 1)]->WriteDeviceParams(device));
        ASSERT_TRUE(web_.SaveAll());
    }

    ParserLibrary library_;
    data::Object parser_;
    EquipmentList equipment_;
    WebConnections web_;
    std::vector<std::unique_ptr<clsCommParams>> channels_;
};

TEST_F(SettingsFileTest, TheExampleLoadsCompletely) {
    // Times(0) fails the test on any message box, so the example must load without a single
    // warning.
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    load();

    std::vector<std::string> tableIds;
    for (const ModelInfo& model : kModelTable)
        tableIds.emplace_back(model.id);
    EXPECT_EQ(equipment_.items(), tableIds) << "an entry for every model, in table order";
    for (const std::string& id : tableIds) {
        clsCommParams record(ini_);
        EXPECT_TRUE(record.ReadFixedDeviceParams(id)) << id;
        // In the example, only input-capable models have a response character.
        EXPECT_EQ(record.ResponseChar().empty(), !IsInputCapableModel(id)) << id;
    }

    // Index 2 is device 3, since load fills channels_ from device 1.
    const clsCommParams& phoropter = *channels_[2];
    EXPECT_EQ(phoropter.DeviceName(), "AutoDioptrixMS");
    EXPECT_EQ(phoropter.InputFilePath(), "/var/lib/calvetor/in/phoropter/");
    EXPECT_EQ(phoropter.ResponseChar(), "6");
    EXPECT_EQ(channels_[1]->EMRConnectType(), 1);
    EXPECT_EQ(channels_[1]->WebDeviceID(), "TONO-ROOM1");
    EXPECT_FALSE(channels_[3]->DeviceActive());
    EXPECT_EQ(channels_[3]->EquipName(), "WM-810");

    ASSERT_EQ(web_.Count(), 2u);
    const clsWebParams& ecp = *web_.Item(2);
    EXPECT_EQ(ecp.UserName(), "capture-station-1");
    EXPECT_EQ(ecp.Password(), "Clinic-2025");
    EXPECT_EQ(ecp.Parameter1(), "EYECLINIC");
    EXPECT_EQ(ecp.URL(), "https://emr.example.org/pos/!egweb.pub_device_dp?src=calvetor&");

    const EquipmentSwitches switches = ReadEquipmentSwitches(ini_);
    EXPECT_FALSE(switches.writeReceiveDataLog);
    EXPECT_FALSE(switches.showGetFromFileButton);
    // No error log means nothing was reported during the load.
    EXPECT_FALSE(fileExists(paths_.errorLog()));
}

// The example's framing must let the messages through: a channel keeps a
// message from its first character through its last character, so what the
// library reads from a whole corpus message it must still read once framed.
TEST_F(SettingsFileTest, TheExamplesFramingKeepsEveryReadableCorpusMessageReadable) {
    namespace fs = std::filesystem;
    const auto character = [](const std::string& code) {
        // Turns a decimal code from the settings into one character, e.g. "2" into byte 0x02. An
        // empty code gives an empty string, which find matches at position 0.
        return code.empty() ? std::string() : std::string(1, static_cast<char>(std::stoi(code)));
    };
    for (const ModelInfo& model : kModelTable) {
        clsCommParams record(ini_);
        record.setDeviceName(std::string(model.id));
        const std::string first = character(record.FirstChar());
        const std::string last = character(record.LastChar());
        // Corpus folders are named by equipment name, so models sharing one name read the same
        // folder. A model without a folder is skipped.
        const fs::path corpus = fs::path(CALVETOR_SOURCE_DIR "/tests/corpus") / record.EquipName();
        if (!fs::is_directory(corpus)) continue;
        for (const auto& file : fs::directory_iterator(corpus)) {
            if (file.path().extension() != ".msg") continue;
            const std::string message = readFile(file.path().string());
            // Corpus messages stored without their first character are not
            // what a channel receives.
            const std::size_t begin = message.find(first);
            // Only messages the library already reads whole are framed and tried again.
            if (begin == std::string::npos ||
                parser_.parse(record.EquipName(), message) != "Was OK")
                continue;
            // Without a last character the frame runs to the message's end. Otherwise the last
            // character is searched from begin and kept: begin 2 and end 10 give 10 + 1 - 2 = 9
            // characters.
            const std::size_t end = last.empty() ? std::string::npos : message.find(last, begin);
            const std::string framed =
                message.substr(begin, end == std::string::npos ? end : end + 1 - begin);
            EXPECT_EQ(parser_.parse(record.EquipName(), framed), "Was OK")
                << model.id << " " << file.path().filename();
        }
    }
}

TEST_F(SettingsFileTest, SavingUnchangedSettingsLeavesTheFileAsItWas) {
    load();
    save();
    // Byte-for-byte equality: an unchanged save must not reorder keys, change values or alter line
    // endings.
    EXPECT_EQ(readFile(paths_.ini()), readFile(kSiteExample));
}

TEST_F(SettingsFileTest, SavedChangesReadBackAndTouchOnlyTheirLines) {
    load();
    channels_[0]->setCommPort("7");
    channels_[3]->setDeviceActive(true);
    web_.Item(2)->setPassword("New pass");
    save();

    const std::string before = readFile(kSiteExample);
    const std::string after = readFile(paths_.ini());
    std::string expected = before;
    // Each edit applies at the first match of its text. Its ASSERT returns from the lambda only,
    // and the mismatch still shows in the final comparison.
    const auto replaceOnce = [&expected](const std::string& from, const std::string& to) {
        const std::size_t at = expected.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        expected.replace(at, from.size(), to);
    };
    replaceOnce("CommPort=1\n", "CommPort=7\n");
    replaceOnce("DeviceActive=N\nDeviceName=WM-810(USB)", "DeviceActive=Y\nDeviceName=WM-810(USB)");
    // The new encrypted text is taken from the object rather than written out.
    replaceOnce("Password=7C27973C801F2082A3E648BEACFCAF57",
                "Password=" + web_.Item(2)->StoredPassword());
    EXPECT_EQ(after, expected);

    // The save must keep the owner-only mode set in the constructor.
    struct stat status {};
    ASSERT_EQ(stat(paths_.ini().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // Loading again shows each changed value, the decrypted password included, reads back as set.
    load();
    EXPECT_EQ(channels_[0]->CommPort(), "7");
    EXPECT_TRUE(channels_[3]->DeviceActive());
    EXPECT_EQ(web_.Item(2)->Password(), "New pass");
}

} // namespace
} // namespace calvetor::capture
