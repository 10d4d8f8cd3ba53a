// The main window's decisions without widgets: the controllers over four
// real channel records and channels on fake ports.
#include "channels/input_file_gate.hpp"
#include "controllers/main_window_controller.hpp"
#include "controllers/settings_panel_controller.hpp"
#include "settings/password_cipher.hpp"
#include "support/program_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace calvetor::capture {
namespace {

using ::testing::_;
using ::testing::HasSubstr;
using ::testing::Return;
using namespace testing;

// Records start and stop but never calls back, so nothing timed runs during these tests.
class IdleTimer final : public Timer {
  public:
    void start(std::chrono::milliseconds) override { active_ = true; }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

  private:
    bool active_ = false;
};

// Timers never fire and no descriptor is watched. A posted task runs inside post itself, so posted
// work is done before the calling method returns.
class IdleLoop final : public EventLoop {
  public:
    std::unique_ptr<Timer> createTimer(std::function<void()>) override {
        return std::make_unique<IdleTimer>();
    }
    std::unique_ptr<FdWatch> watchFd(int, FdDirection, std::function<void()>) override {
        return nullptr;
    }
    void post(std::function<void()> task) override { task(); }
};

// Every port that exists opens.
class PresentPort final : public SerialPort {
  public:
    // Any path opens; the assignment both sets the flag and yields true.
    bool open(const std::string&, const LineSettings&) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    // No data ever arrives, so no reading is parsed while the controllers are tested.
    std::string readAll() override { return ""; }
    void write(std::string_view) override {}
    void discardInput() override {}
    void discardOutput() override {}

  private:
    bool open_ = false;
};

// A port is its name prefixed by "/dev/fake". Any non-empty name exists, and two ports are the
// same device only when the names are equal, so a channel on no port is not found.
class NumberedPorts final : public PortDirectory {
  public:
    std::string devicePath(const std::string& port) const override { return "/dev/fake" + port; }
    bool exists(const std::string& port) const override { return !port.empty(); }
    bool sameDevice(const std::string& a, const std::string& b) const override { return a == b; }
};

// Drops every message, so channel traffic has no effect on the checks.
class NoMessages final : public MessageHandler {
  public:
    void JournalMessage(int, const std::string&) override {}
    void ParseDataDevice(int, const std::string&) override {}
    void KeepIncompleteMessage(int, const std::string&, const std::string&) override {}
    void OrderTaken(int, const OrderPatient&) override {}
};

class NoView final : public ChannelView {
  public:
    void showProgress(int, int) override {}
    void showPortState(int, const PortStateLabel&) override {}
    void enableGetData(int, bool) override {}
};

// Loads no input document and decides no patient.
class NoInput final : public InputDocumentSteps {
  public:
    bool LoadInputXMLFile(const std::string&, std::string_view) override { return false; }
    std::optional<std::string> ProcessInputXMLFile() override { return std::nullopt; }
    OrderPatient patient() const override { return {}; }
    ErrorInfo lastFailure() const override { return {}; }
};

// Answers the settings dialogs from preset fields and records what they were shown. frmSetup
// returns chosenFolder, where an empty optional means the dialog was left. frmConfig calls OK with
// the typed values, or Cancel when none are set, as the real dialog would before returning.
class FakeDialogs final : public SettingsDialogs {
  public:
    std::optional<std::string> frmSetup(const std::string& folder) override {
        offeredFolder = folder;
        return chosenFolder;
    }
    void frmConfig(const std::string& caption, frmConfigLogic& logic) override {
        configCaption = caption;
        if (typed)
            logic.OK(*typed);
        else
            logic.Cancel();
    }
    std::optional<std::string> chosenFolder;
    std::string offeredFolder;
    std::optional<WebConfigValues> typed;
    std::string configCaption;
};

// An equipment list of two models counted by Number; each channel record and each panel's model
// list are read from it.
const std::string kEquipment = "[Equipment]\r\n"
                               "Number=2\r\n"
                               "1=NV-310:a:NONE:2:4:500:9600:8:N:1\r\n"
                               "2=Visiquant:g:NONE:1:4:1000:9600:8:N:1:6\r\n";

// Builds a channel section with CRLF line ends and device NV-310. Any extra text is appended as
// is, so each extra line must end in "\r\n" itself.
std::string channelSection(int number, bool active, const std::string& port,
                           const std::string& extra = "") {
    return "[" + std::to_string(number) + "]\r\nDeviceActive=" + (active ? "Y" : "N") +
           "\r\nDeviceName=NV-310\r\nCommPort=" + port + "\r\n" + extra;
}

// Every message box the test does not expect is a failure.
class WindowControllersTest : public ProgramFolderWith<::testing::StrictMock<MockPrompt>> {
  protected:
    // The fixture runs on a fixed time and creates out1 and out2, so tests can point channels at
    // folders that exist.
    WindowControllersTest() : ProgramFolderWith({2025, 3, 4, 5, 6, 7}) {
        std::filesystem::create_directory(home_.file("out1"));
        std::filesystem::create_directory(home_.file("out2"));
    }

    // Starts the window's logic on an INI file of `sections` (channels not
    // named there are inactive NV-310s on no port).
    void start(const std::string& sections) {
        // Sections missing from the text are added as inactive, so ReadDeviceParams finds every
        // channel and the records are complete.
        std::string text = kEquipment + sections;
        for (int number = 1; number <= kChannelCount; ++number)
            if (sections.find("[" + std::to_string(number) + "]") == std::string::npos)
                text += channelSection(number, false, "");
        writeFile(ini_.path(), text);
        equipment_.Load(ini_);
        // The controllers get raw pointers; records_ keeps ownership and, being declared before
        // them, is destroyed after them.
        std::array<clsCommParams*, kChannelCount> records{};
        for (int index = 0; index < kChannelCount; ++index) {
            records_[index] = std::make_unique<clsCommParams>(ini_);
            // Channel numbers are 1-based in the INI while the arrays are 0-based.
            ASSERT_TRUE(records_[index]->ReadDeviceParams(static_cast<std::int16_t>(index + 1)));
            records[index] = records_[index].get();
        }
        // Web connections are loaded before any controller is built, so panels can show a
        // connection's URL on load.
        connections_.LoadAll(ini_, reporter_);
        // Each listener gets a new PresentPort, so every channel with a named port connects.
        services_ = std::make_unique<ChannelServices>(ChannelServices{
            loop_, [](SerialPortListener&) { return std::make_unique<PresentPort>(); }, ports_,
            messages_, reporter_, prompt_, view_, channelView_, paths_, equipment_, gate_});
        channels_ =
            std::make_unique<ChannelSet>(*services_, records, [](int, const clsCommParams&) {
                return std::make_unique<NoInput>();
            });
        settings_ = std::make_unique<SettingsPanelController>(SettingsPanelServices{
            state_, records, *channels_, connections_, ini_, reporter_, prompt_, dialogs_, paths_});
        controller_ = std::make_unique<MainWindowController>(
            MainWindowServices{state_, records, *channels_, *settings_, equipment_, switches_,
                               reporter_, prompt_, [this] { ++saves_; }});
        // load fills the panels from the records; the channels start next, and activate comes
        // last.
        controller_->load();
        channels_->start();
        controller_->activate();
    }

    clsCommParams& record(int index) { return *records_[index]; }
    PanelState& panel(int index) { return state_.panels[index]; }
    // Expects one error box with an Ok button and this exact text; under StrictMock any other box
    // fails the test.
    void expectMessage(const std::string& text) {
        EXPECT_CALL(prompt_, showMessage(text, titles::kError, _, MessageButtons::Ok));
    }
    // The offer to create a missing output folder, answered with `answer`.
    void expectFolderOffer(const std::string& device, const std::string& folder,
                           MessageAnswer answer) {
        // The offer shows the folder with its trailing slash and must ask with Yes and No; the
        // preset answer decides the outcome.
        EXPECT_CALL(prompt_,
                    showMessage("The Output XML File Path of " + device + "\r\n\r\n" + folder +
                                    "\r\n\r\ndoes not exist. Create this folder now?",
                                _, MessageIcon::Question, MessageButtons::YesNo))
            .WillOnce(Return(answer));
    }
    // Leaves the path box of channel `index` with `text` typed into it.
    bool typeOutputFolder(int index, const std::string& text) {
        // Typing then validating is what leaving the box does; the return value is whether the
        // folder was taken.
        settings_->txtOutputFilePath_Change(index, text);
        return settings_->txtOutputFilePath_Validate(index);
    }

    EquipmentList equipment_;
    EquipmentSwitches switches_;
    WebConnections connections_;
    IdleLoop loop_;
    NumberedPorts ports_;
    NoMessages messages_;
    NoView channelView_;
    SystemInputFileGate gate_;
    FakeDialogs dialogs_;
    std::array<std::unique_ptr<clsCommParams>, kChannelCount> records_;
    std::unique_ptr<ChannelServices> services_;
    std::unique_ptr<ChannelSet> channels_;
    WindowState state_;
    std::unique_ptr<SettingsPanelController> settings_;
    std::unique_ptr<MainWindowController> controller_;
    int saves_ = 0; // the outbox was asked to go to the saved destinations
};

// Channel 2 is inactive, so its panel is disabled while channel 1's is enabled.
TEST_F(WindowControllersTest, StartsWithoutUnsavedChangesAndEachChangeOffersSave) {
    start(channelSection(1, true, "1") + channelSection(2, false, "2"));
    EXPECT_FALSE(state_.saveEnabled);
    EXPECT_EQ(panel(0).model, "NV310");
    EXPECT_EQ(panel(0).models, (std::vector<std::string>{"NV310", "Visiquant"}));
    EXPECT_EQ(panel(0).baudRate, "9600");
    EXPECT_TRUE(panel(0).enabled);
    EXPECT_FALSE(panel(1).enabled);
    EXPECT_FALSE(record(0).ChangesPending());

    const std::vector<std::function<void()>> changes = {
        [&] { controller_->chkActive_Click(1, true); },
        [&] { controller_->lstEquip_Click(0, "Visiquant"); },
        [&] { controller_->cboCommPort_Click(0, "5"); },
        [&] { settings_->chkUniqueFName_Click(0, true); },
        [&] { settings_->txtOutputFilePath_Change(0, "/somewhere"); },
    };
    for (std::size_t change = 0; change < changes.size(); ++change) {
        // Clearing the flag before each change makes every change prove on its own that it turns
        // Save on.
        state_.saveEnabled = false;
        changes[change]();
        EXPECT_TRUE(state_.saveEnabled) << "change " << change;
    }
    EXPECT_EQ(record(0).DeviceName(), "Visiquant");
    EXPECT_TRUE(panel(0).inputVisible);         // an input-capable model shows its input folder
    EXPECT_TRUE(record(0).UniqueXMLFileName()); // at once, before Save
}

TEST_F(WindowControllersTest, APortHeldByAnotherActiveChannelIsRefusedAndTheOldOneShown) {
    start(channelSection(1, true, "1") + channelSection(2, true, "3") +
          channelSection(3, false, "4"));
    // Channel 2 is active on port 3, so channel 1 is refused and both panel and record keep port
    // "1".
    expectMessage("Device1 cannot use COMM PORT 3.  It is already in use.");
    controller_->cboCommPort_Click(0, "3");
    EXPECT_EQ(panel(0).commPort, "1");
    EXPECT_EQ(record(0).CommPort(), "1");

    // An inactive channel's port is free.
    controller_->cboCommPort_Click(0, "4");
    EXPECT_EQ(panel(0).commPort, "4");
    EXPECT_EQ(record(0).CommPort(), "4");
    EXPECT_EQ(record(0).CommPortState(), 1);
}

// Clicking the open panel folds it (-1), and clicking another panel unfolds only that one, even an
// inactive channel's.
TEST_F(WindowControllersTest, OnePanelUnfoldsAtATimeAndAFailingOneStaysOpen) {
    start(channelSection(1, true, "1", "DataPath=" + home_.file("out1/") + "\r\n") +
          channelSection(2, true, "2", "DataPath=" + home_.file("out2/") + "\r\n"));
    struct Step {
        int clicked;
        int expanded;
    };
    for (const Step& step : {Step{0, 0}, Step{1, 1}, Step{1, -1}, Step{2, 2}, Step{0, 0}}) {
        controller_->cmdOpenUp_Click(step.clicked);
        EXPECT_EQ(state_.expanded, step.expanded) << "after clicking " << step.clicked;
        for (int index = 0; index < kChannelCount; ++index)
            EXPECT_EQ(panel(index).unfolded, index == step.expanded);
    }

    // A missing folder is typed but not yet validated; leaving the panel validates it, and the No
    // answer keeps panel 0 open with the focus on its path and the record's folder back in the
    // box.
    settings_->txtOutputFilePath_Change(0, home_.file("missing"));
    expectFolderOffer("Device 1 (NV310)", home_.file("missing/"), MessageAnswer::No);
    controller_->cmdOpenUp_Click(1);
    EXPECT_EQ(state_.expanded, 0);
    EXPECT_FALSE(panel(1).unfolded);
    EXPECT_EQ(state_.focus.channel, 0);
    EXPECT_EQ(state_.focus.control, PanelControl::OutputPath);
    EXPECT_EQ(panel(0).outputText, home_.file("out1/")); // the record's folder again

    // A port conflict keeps the panel open with the focus on its port list.
    record(1).setCommPort("1");
    EXPECT_CALL(prompt_, showMessage(HasSubstr("already in use by Device 2."), _, _, _));
    controller_->cmdOpenUp_Click(0);
    EXPECT_EQ(state_.expanded, 0);
    EXPECT_EQ(state_.focus.control, PanelControl::CommPort);
}

TEST_F(WindowControllersTest, FolderBoxesRefuseWhatCannotBeAnOutputFolder) {
    start(channelSection(1, true, "1", "DataPath=" + home_.file("out1/") + "\r\n") +
          channelSection(2, true, "2", "DataPath=" + home_.file("out2/") + "\r\n"));
    std::filesystem::create_directory_symlink(home_.path(), home_.file("home-link"));
    // The program folder is refused by path and through a symlink alike; blanks are refused;
    // another channel's folder is refused while names are not unique; the channel's own folder,
    // padded with blanks, is taken after trimming.
    struct Case {
        std::string typed;
        std::string message; // "" for accepted
    };
    const Case cases[] = {
        {home_.path(),
         "The Calvetor Capture program folder may not be used as the Output XML File Path."},
        {home_.file("home-link"),
         "The Calvetor Capture program folder may not be used as the Output XML File Path."},
        {"   ", "Please enter a valid Output XML File Path."},
        {home_.file("out2"), "Device1 cannot use Output XML File Path '" + home_.file("out2/") +
                                 "'.  It is being used by Device2; loss of data may result."},
        {"  " + home_.file("out1") + " ", ""},
    };
    for (const Case& item : cases) {
        // Only a refused folder raises a box; the check after each case makes every case's
        // expectation stand alone.
        if (!item.message.empty()) expectMessage(item.message);
        EXPECT_EQ(typeOutputFolder(0, item.typed), item.message.empty()) << item.typed;
        // Accepted or refused, the box and the record end on "out1/" here, because the accepted
        // case types that same folder.
        EXPECT_EQ(panel(0).outputText, home_.file("out1/")) << item.typed;
        EXPECT_EQ(record(0).OutputFilePath(), home_.file("out1/"));
        ::testing::Mock::VerifyAndClearExpectations(&prompt_);
    }
    // Two channels writing unique names may share a folder.
    settings_->chkUniqueFName_Click(0, true);
    // With unique names on both channels the shared folder is taken, and a trailing slash is
    // added.
    settings_->chkUniqueFName_Click(1, true);
    EXPECT_TRUE(typeOutputFolder(0, home_.file("out2")));
    EXPECT_EQ(record(0).OutputFilePath(), home_.file("out2/"));
}

TEST_F(WindowControllersTest, AMissingFolderIsOfferedToBeCreated) {
    start(channelSection(1, true, "1", "DataPath=" + home_.file("out1/") + "\r\n"));
    // No: the folder box keeps the saved folder, as for any folder refused.
    expectFolderOffer("Device 1 (NV310)", home_.file("new/EMR/"), MessageAnswer::No);
    // No creates nothing and leaves the record on its folder.
    EXPECT_FALSE(typeOutputFolder(0, home_.file("new/EMR")));
    EXPECT_FALSE(std::filesystem::exists(home_.file("new")));
    EXPECT_EQ(record(0).OutputFilePath(), home_.file("out1/"));
    ::testing::Mock::VerifyAndClearExpectations(&prompt_);

    // Yes: made with its parents, and taken.
    expectFolderOffer("Device 1 (NV310)", home_.file("new/EMR/"), MessageAnswer::Yes);
    // Yes creates the folder and its missing parents, and the record takes it with a trailing
    // slash.
    EXPECT_TRUE(typeOutputFolder(0, home_.file("new/EMR")));
    EXPECT_TRUE(std::filesystem::is_directory(home_.file("new/EMR")));
    EXPECT_EQ(record(0).OutputFilePath(), home_.file("new/EMR/"));
    ::testing::Mock::VerifyAndClearExpectations(&prompt_);

    // Yes, where no folder can be made: said so, and refused.
    writeFile(home_.file("a-file"), "");
    expectFolderOffer("Device 1 (NV310)", home_.file("a-file/EMR/"), MessageAnswer::Yes);
    EXPECT_CALL(prompt_, showMessage(HasSubstr("The folder " + home_.file("a-file/EMR/") +
                                               " could not be created: "),
                                     titles::kError, _, MessageButtons::Ok));
    EXPECT_FALSE(typeOutputFolder(0, home_.file("a-file/EMR")));
    EXPECT_EQ(record(0).OutputFilePath(), home_.file("new/EMR/"));
}

TEST_F(WindowControllersTest, SwitchingTheDestinationHoldsDocumentsUntilSave) {
    start(channelSection(1, true, "1",
                         "DataPath=" + home_.file("out1/") + "\r\nWebDeviceID=LENS-1\r\n") +
          channelSection(2, true, "2", "Connection=ECP\r\nWebDeviceID=LENS-2\r\n") +
          channelSection(3, true, "3", "Connection=ECP\r\nWebDeviceID=LENS-3\r\n") +
          "[\"WebConnection.ECP\"]\r\nUserName=station\r\nParameter1=CLINIC\r\n"
          "URL=https://emr.example/up?\r\n");
    // Loading does not count as a change, though the panels are filled.
    EXPECT_FALSE(record(0).ChangesPending());
    EXPECT_EQ(panel(1).outputText, "https://emr.example/up?");
    EXPECT_TRUE(panel(1).uniqueChecked);
    // Panel 1 is on ECP, whose panel shows the connection's URL and a ticked but disabled
    // unique-name box.
    EXPECT_FALSE(panel(1).uniqueEnabled);

    controller_->cboOutDest_Click(0, kEcp);
    EXPECT_TRUE(record(0).ChangesPending());
    EXPECT_TRUE(state_.saveEnabled);
    EXPECT_EQ(state_.focus.control, PanelControl::Save);
    EXPECT_EQ(panel(0).outputLabel, "Output File Destination");
    EXPECT_EQ(panel(0).browseOutCaption, "Config");
    EXPECT_EQ(panel(0).outputText, "https://emr.example/up?");
    EXPECT_FALSE(panel(0).outputEnabled);
    EXPECT_TRUE(panel(0).testVisible);
    EXPECT_TRUE(panel(0).uniqueChecked);
    // The ticked unique box on an ECP panel is display only; the record's own flag stays false.
    EXPECT_FALSE(record(0).UniqueXMLFileName());

    controller_->cboOutDest_Click(0, kLocalFile);
    EXPECT_TRUE(record(0).ChangesPending());
    // Switching back shows the record's folder again, while the record still has a pending change.
    EXPECT_EQ(panel(0).outputText, home_.file("out1/"));
    EXPECT_EQ(panel(0).browseOutCaption, "Browse");
    EXPECT_FALSE(panel(0).testVisible);
    controller_->cboOutDest_Click(0, kEcp);

    ASSERT_TRUE(controller_->cmdSave_Click());
    EXPECT_FALSE(state_.saveEnabled);
    EXPECT_FALSE(record(0).ChangesPending());
    EXPECT_EQ(record(0).EMRConnectType(), kEcp);
    // saves_ counts calls to the closure given to the controller, which Save makes once after
    // writing.
    EXPECT_EQ(saves_, 1); // readings kept meanwhile go to the saved destination
    // Every channel keeps its own device id, however many share the type.
    for (int number = 1; number <= 3; ++number) {
        EXPECT_EQ(ini_.GetString(std::to_string(number), "Connection"), "ECP");
        EXPECT_EQ(ini_.GetString(std::to_string(number), "WebDeviceID"),
                  "LENS-" + std::to_string(number));
    }
}

TEST_F(WindowControllersTest, ADicomChannelShowsTheSitesArchiveAndSavesWithoutAWebSection) {
    start(channelSection(1, true, "1", "Connection=DICOM\r\n") +
          channelSection(2, true, "2", "DataPath=" + home_.file("out1/") + "\r\n") +
          "[DICOM]\r\nArchiveAETitle=ARCHIVE\r\nArchiveHost=pacs\r\nArchivePort=104\r\n");
    // The output text is the archive's AE title, host and port from the [DICOM] section, and the
    // box cannot be edited.
    EXPECT_EQ(panel(0).destination, kDicom);
    EXPECT_EQ(panel(0).outputText, "ARCHIVE@pacs:104");
    EXPECT_FALSE(panel(0).outputEnabled);
    EXPECT_FALSE(panel(0).testVisible);
    // A DICOM channel has no web configuration, so browsing opens no dialog and the caption stays
    // empty.
    settings_->cmdBrowseOut_Click(0); // no web configuration to open
    EXPECT_EQ(dialogs_.configCaption, "");

    controller_->cboOutDest_Click(1, kDicom);
    ASSERT_TRUE(controller_->cmdSave_Click());
    EXPECT_EQ(ini_.GetString("2", "Connection"), "DICOM");
    // Saving a DICOM channel adds no ECP connection entry to the file.
    EXPECT_FALSE(connections_.HasEntry(kEcp));
}

TEST_F(WindowControllersTest, AWebConfigurationIsKeptAsideUntilSaveAddsItToTheFile) {
    start(channelSection(1, true, "1", "DataPath=" + home_.file("out1/") + "\r\n"));
    controller_->cboOutDest_Click(0, kEcp);
    // A channel new to ECP shows the default URL, since the file has no ECP section.
    EXPECT_EQ(panel(0).outputText, std::string(kDefaultEcpUrl));

    state_.saveEnabled = false;
    settings_->cmdBrowseOut_Click(0); // cancelled
    EXPECT_FALSE(state_.saveEnabled);
    EXPECT_EQ(dialogs_.configCaption, "Configure ECP Parameters");

    // A password with "&" and a device ID with a blank must come through saving unchanged.
    dialogs_.typed = WebConfigValues{"station", "se&cret", "LENS 1", "CLINIC", ""};
    settings_->cmdBrowseOut_Click(0);
    EXPECT_TRUE(state_.saveEnabled);
    // Test stays off until the configuration is saved.
    EXPECT_FALSE(panel(0).testEnabled);
    EXPECT_FALSE(connections_.HasEntry(kEcp)); // not before Save

    ASSERT_TRUE(controller_->cmdSave_Click());
    ASSERT_TRUE(connections_.HasEntry(kEcp));
    EXPECT_EQ(connections_.Item("ECP")->Password(), "se&cret");
    const std::string section = WebConnectionSection(kEcp);
    EXPECT_EQ(ini_.GetString(section, "UserName"), "station");
    EXPECT_EQ(ini_.GetString(section, "Parameter1"), "CLINIC");
    // The device ID goes to the channel's own section, the other values to the connection's
    // section.
    EXPECT_EQ(ini_.GetString("1", "WebDeviceID"), "LENS 1");
    EXPECT_TRUE(panel(0).testEnabled); // a complete, saved configuration can be tested
}

TEST_F(WindowControllersTest, BrowsingForAFolderValidatesTheChoice) {
    start(channelSection(1, true, "1"));
    dialogs_.chosenFolder = home_.file("out2");
    settings_->cmdBrowseOut_Click(0);
    // With no folder set the program folder is offered; afterwards the channel's current folder
    // is.
    EXPECT_EQ(dialogs_.offeredFolder, home_.path()); // the program folder when none is set
    EXPECT_EQ(record(0).OutputFilePath(), home_.file("out2/"));
    EXPECT_TRUE(state_.saveEnabled);

    // An empty choice stands for leaving the dialog, which changes nothing and leaves Save off.
    dialogs_.chosenFolder.reset(); // Exit
    state_.saveEnabled = false;
    settings_->cmdBrowseOut_Click(0);
    EXPECT_EQ(dialogs_.offeredFolder, home_.file("out2/"));
    EXPECT_FALSE(state_.saveEnabled);
}

TEST_F(WindowControllersTest, SaveChecksChannelsFromFourDownAndWritesNothingOnAFailure) {
    start(channelSection(1, true, "1", "DataPath=" + home_.file("out1/") + "\r\n") +
          channelSection(4, true, "4", "DataPath=" + home_.file("out2/") + "\r\n"));
    // Channel 4 (index 3) is left blank and channel 1 points at a missing folder, so Save meets
    // two faults.
    settings_->chkUniqueFName_Click(0, true);
    settings_->txtOutputFilePath_Change(0, home_.file("gone"));
    settings_->txtOutputFilePath_Change(3, "");
    const std::string before = readFile(ini_.path());

    // Channel 4 is checked first, so its blank box fails; its panel unfolds with the focus, and
    // the INI is left byte for byte.
    expectMessage("Please enter a valid Output XML File Path.");
    EXPECT_FALSE(controller_->cmdSave_Click());
    EXPECT_EQ(state_.focus.channel, 3);
    EXPECT_EQ(state_.expanded, 3);
    EXPECT_TRUE(state_.saveEnabled);
    EXPECT_EQ(readFile(ini_.path()), before);

    // A refused box holds the record's folder again, so the next Save passes channel 4 and stops
    // at channel 1.
    expectFolderOffer("Device 1 (NV310)", home_.file("gone/"), MessageAnswer::No);
    EXPECT_FALSE(controller_->cmdSave_Click());
    EXPECT_EQ(state_.focus.channel, 0);

    // With both boxes back on their records' folders, Save writes the pending unique-name change.
    ASSERT_TRUE(controller_->cmdSave_Click());
    EXPECT_FALSE(state_.saveEnabled);
    EXPECT_EQ(ini_.GetString("1", "UniqueXMLFileName"), "Y");
}

TEST_F(WindowControllersTest, HideAndExitOfferToSaveAndCancelKeepsTheWindow) {
    start(channelSection(1, true, "1", "DataPath=" + home_.file("out1/") + "\r\n"));
    const std::string hideQuestion =
        "\r\nDo you wish to save the changes you have made before hiding this form?";
    const std::string exitQuestion =
        "\r\nDo you wish to save the changes you have made before exiting?";
    struct Case {
        bool exit;
        MessageAnswer answer;
        bool proceeds, saved;
    };
    // Yes saves and goes on, No goes on without saving, and Cancel keeps the window unsaved.
    const Case cases[] = {
        {false, MessageAnswer::Yes, true, true},      {false, MessageAnswer::No, true, false},
        {false, MessageAnswer::Cancel, false, false}, {true, MessageAnswer::Yes, true, true},
        {true, MessageAnswer::No, true, false},       {true, MessageAnswer::Cancel, false, false},
    };
    for (const Case& item : cases) {
        // Toggling the flag makes one unsaved change for each case.
        settings_->chkUniqueFName_Click(0, !record(0).UniqueXMLFileName());
        EXPECT_CALL(prompt_,
                    showMessage(item.exit ? exitQuestion : hideQuestion, titles::kSaveChanges,
                                MessageIcon::Question, MessageButtons::YesNoCancel))
            .WillOnce(Return(item.answer));
        const bool proceeds =
            item.exit ? controller_->cmdExit_Click() : controller_->cmdHide_Click();
        EXPECT_EQ(proceeds, item.proceeds);
        // Saved means the INI value matches the record's flag.
        EXPECT_EQ(ini_.GetString("1", "UniqueXMLFileName") == YesNo(record(0).UniqueXMLFileName()),
                  item.saved);
        EXPECT_EQ(state_.saveEnabled, !item.saved);
        ::testing::Mock::VerifyAndClearExpectations(&prompt_);
        // Saving at the end of each case leaves nothing unsaved before the next one.
        controller_->cmdSave_Click();
    }
    // Nothing unsaved: no question.
    EXPECT_TRUE(controller_->cmdHide_Click());
    EXPECT_TRUE(controller_->cmdExit_Click());

    // A save refused by a panel keeps the window.
    settings_->txtOutputFilePath_Change(0, "");
    EXPECT_CALL(prompt_, showMessage(exitQuestion, _, _, _)).WillOnce(Return(MessageAnswer::Yes));
    expectMessage("Please enter a valid Output XML File Path.");
    // With the box blank, the Yes answer leads to a refused save, so exit is refused too.
    EXPECT_FALSE(controller_->cmdExit_Click());
}

TEST_F(WindowControllersTest, ClosingAsksUnlessTheSessionEnds) {
    start("");
    const std::string question = "\r\nAre you sure you wish to close the Calvetor Capture "
                                 "program?\r\nThis will terminate all data capture from "
                                 "connected devices.";
    // Both modes ask: No keeps the program, then Yes lets it close.
    for (const UnloadMode mode : {UnloadMode::UserClose, UnloadMode::Program}) {
        EXPECT_CALL(prompt_, showMessage(question, titles::kConfirmExit, MessageIcon::Question,
                                         MessageButtons::YesNo))
            .WillOnce(Return(MessageAnswer::No))
            .WillOnce(Return(MessageAnswer::Yes));
        EXPECT_FALSE(controller_->Form_QueryUnload(mode));
        EXPECT_TRUE(controller_->Form_QueryUnload(mode));
    }
    // A session end and the task manager close at once; under StrictMock any question here would
    // fail.
    EXPECT_TRUE(controller_->Form_QueryUnload(UnloadMode::SessionEnd));
    EXPECT_TRUE(controller_->Form_QueryUnload(UnloadMode::TaskManager));
}

TEST(WindowTexts, CaptionStartAndGuide) {
    // The caption joins name and version with two blanks.
    EXPECT_EQ(WindowCaption(2, 0, 13), "Calvetor Capture  v2.0.13");
    EXPECT_EQ(UnableToOpenText("/opt/cc/CalvetorCapture-UG.pdf"),
              "Unable to open \"/opt/cc/CalvetorCapture-UG.pdf\".");
    // An empty argument shows the window; "autostart" shows it only when the second argument is
    // true.
    EXPECT_TRUE(ShowWindowAtStart("", false));
    EXPECT_TRUE(ShowWindowAtStart("autostart", true));
    EXPECT_FALSE(ShowWindowAtStart("autostart", false));
}

TEST(WindowTexts, TheLongestAcceptedPasswordStillFitsAnIniValue) {
    // kMaxPasswordLength is exact: the longest password fits once encrypted, and one more
    // character does not.
    EXPECT_LE(PasswordCipher::encrypt(std::string(kMaxPasswordLength, 'p')).size(),
              IniFile::kMaxValueLength);
    EXPECT_GT(PasswordCipher::encrypt(std::string(kMaxPasswordLength + 1, 'p')).size(),
              IniFile::kMaxValueLength);
}

} // namespace
} // namespace calvetor::capture
