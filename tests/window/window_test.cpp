// The real window on Qt's offscreen platform, driving an instrument on a
// pseudo-terminal: model and port chosen in the panel, the port state
// shown, a report captured into the output folder, Save, and the INI file
// read back. Also renders the screenshots of the README when
// CALVETOR_SCREENSHOT_DIR names a folder.
#include "callouts.hpp"
#include "capture_window.hpp"
#include "instance_beacon.hpp"
#include "program/site_defaults.hpp"
#include "settings/ini_file.hpp"
#include "window_test_folder.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/file.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;

constexpr int kWaitMilliseconds = 5000;

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The instrument's end of a pseudo-terminal; the program opens the other.
class Instrument {
  public:
    Instrument() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            device_ = ptsname(master_);
    }
    ~Instrument() {
        if (master_ >= 0) close(master_);
    }
    const std::string& device() const { return device_; }
    bool send(const std::string& bytes) const {
        return write(master_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

  private:
    int master_ = -1;
    std::string device_;
};

std::string iniText(const std::string& device, const std::string& outFolder) {
    return "[Equipment]\r\nNumber=3\r\n"
           "1=NV-310:a:NONE:2:3:500:9600:8:N:1\r\n"
           "2=TQ-410:c:NONE:2:3:500:9600:7:E:2\r\n"
           "3=Visiquant:g:NONE:1:4:1000:9600:8:N:1:6\r\n"
           "[Ports]\r\nCOM7=" +
           device +
           "\r\n"
           "[1]\r\nDeviceActive=Y\r\nDeviceName=TQ-410\r\nCommPort=\r\nDataPath=" +
           outFolder +
           "\r\n"
           "[2]\r\nDeviceActive=Y\r\nDeviceName=TQ-410\r\nCommPort=39\r\nDataPath=" +
           outFolder +
           "\r\nUniqueXMLFileName=Y\r\n"
           "[3]\r\nDeviceActive=N\r\nDeviceName=Visiquant\r\nCommPort=3\r\n"
           "[4]\r\nDeviceActive=Y\r\nDeviceName=NV-310\r\nCommPort=38\r\nConnection=ECP\r\n"
           "WebDeviceID=LENS-4\r\n"
           "[\"WebConnection.ECP\"]\r\nUserName=station\r\nParameter1=CLINIC\r\n";
}

void choose(QComboBox* list, const QString& text) {
    const int item = list->findText(text);
    ASSERT_GE(item, 0) << text.toStdString();
    list->setCurrentIndex(item);
    emit list->activated(item);
}

void closeMessages() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->accept();
}

class WindowTest : public ::testing::Test {
  protected:
    WindowTest() { folder_.writeIni(iniText(instrument_.device(), folder_.file("out/"))); }

    std::unique_ptr<CaptureWindow> startWindow(const std::string& commandLineText = "") {
        auto window = std::make_unique<CaptureWindow>(ProgramPaths(folder_.path()),
                                                      WindowOptions{commandLineText, {}, {}});
        std::string fatal;
        EXPECT_TRUE(window->load(fatal)) << fatal;
        return window;
    }

    Instrument instrument_;
    WindowTestFolder folder_;
};

TEST_F(WindowTest, CapturesAReportFromAPortChosenInThePanel) {
    ASSERT_FALSE(instrument_.device().empty());
    const auto window = startWindow();
    EXPECT_TRUE(window->activate());
    window->show();
    DevicePanel& panel = window->panel(0);
    EXPECT_EQ(panel.lblConnected->text(), "Port NOT Found");
    EXPECT_EQ(panel.lblConnected->styleSheet(), "color: #b83000");
    EXPECT_TRUE(panel.lblConnected->toolTip().startsWith("No port chosen"));
    EXPECT_FALSE(panel.lblStateIcon->pixmap().isNull());
    EXPECT_FALSE(window->cmdSave->isEnabled());
    EXPECT_TRUE(window->cmdHide->isDefault());
    EXPECT_FALSE(panel.pbrProgress->isVisible()); // idle

    choose(panel.lstEquip, "NV310");
    EXPECT_EQ(panel.lblBaudRate->text(), "9600");
    QTest::mouseClick(panel.cmdOpenUp, Qt::LeftButton);
    EXPECT_TRUE(panel.frameSerialCommParams->isVisible());
    choose(panel.cboCommPort, "7");
    EXPECT_EQ(panel.lblConnected->text(), "Connected: COM7");
    EXPECT_EQ(panel.lblConnected->styleSheet(), "color: #006400");
    EXPECT_EQ(panel.lblConnected->toolTip().toStdString(), "Connected to " + instrument_.device());
    // Readable on the panel as this style draws it.
    EXPECT_GE(ContrastRatio(0x006400, panel.palette().color(QPalette::Window).rgb() & 0xFFFFFF),
              4.5);
    EXPECT_TRUE(window->cmdSave->isEnabled());
    EXPECT_TRUE(window->cmdSave->isDefault());

    const std::string report = readText(CALVETOR_SOURCE_DIR "/tests/corpus/NV-310/both-eyes.msg");
    ASSERT_TRUE(instrument_.send(report));
    const fs::path document = folder_.file("out/CalvetorCaptureData.xml");
    EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(document); }, kWaitMilliseconds));
    // The panel says where it went, with the whole path as its tip.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return panel.lblDelivery[0]->fullText().endsWith("  CalvetorCaptureData.xml") &&
                   panel.lblDelivery[1]->fullText() == "Today: 1 document";
        },
        kWaitMilliseconds))
        << panel.lblDelivery[0]->fullText().toStdString();
    EXPECT_EQ(panel.lblDelivery[0]->toolTip().toStdString(), document.string());
    window->program().Unload(); // every delivery finished
    EXPECT_NE(readText(document).find("<Lensmeter_Data>"), std::string::npos) << readText(document);

    QTest::mouseClick(window->cmdSave, Qt::LeftButton);
    EXPECT_FALSE(window->cmdSave->isEnabled());
    const IniFile ini(folder_.file("CalvetorCapture.ini"));
    EXPECT_EQ(ini.GetString("1", "DeviceName"), "NV-310");
    EXPECT_EQ(ini.GetString("1", "CommPort"), "7");
    EXPECT_EQ(ini.GetString("4", "WebDeviceID"), "LENS-4");
}

// Another program holds the instrument's port locked: the panel says so
// from the port's own failed open. The holder reads only, so no look for
// writers through /proc could have told.
TEST_F(WindowTest, APortAnotherProgramHoldsIsNamedBusy) {
    const int held = open(instrument_.device().c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);
    const auto window = startWindow();
    window->activate();
    DevicePanel& panel = window->panel(0);
    choose(panel.lstEquip, "NV310");
    choose(panel.cboCommPort, "7");
    close(held);
    EXPECT_EQ(panel.lblConnected->text(), "NOT Connected");
    EXPECT_EQ(panel.lblConnected->toolTip().toStdString(),
              instrument_.device() + " is used by another program \u2014 close it, or choose "
                                     "another port");
    closeMessages();
}

TEST_F(WindowTest, HidesAndComesBackAndAsksBeforeClosing) {
    const auto window = startWindow();
    window->activate();
    window->show();
    QTest::mouseClick(window->cmdHide, Qt::LeftButton);
    EXPECT_TRUE(window->isHidden() || window->isMinimized());
    window->ShowAppWindow();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    // Back by itself: Enter, typed for another program, presses nothing.
    EXPECT_FALSE(window->cmdHide->isDefault());
    EXPECT_FALSE(window->cmdSave->isDefault());
    QTest::mouseClick(window->panel(0).cmdOpenUp, Qt::LeftButton);
    EXPECT_TRUE(window->cmdHide->isDefault());

    // The close box asks; the answer comes from the question box itself.
    QTimer::singleShot(0, [] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                EXPECT_EQ(box->windowTitle(), "Confirm Exit");
                box->button(QMessageBox::No)->click();
            }
    });
    window->close();
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->ending());
}

TEST_F(WindowTest, StartsInTheTrayWithCommandLineTextUnlessAPortNeedsAttention) {
    // Channel 1 has no port: the window must come up anyway.
    EXPECT_TRUE(startWindow("autostart")->activate());
    folder_.writeIni("[Equipment]\r\nNumber=1\r\n1=NV-310:a:NONE:2:4:500:9600:8:N:1\r\n"
                     "[1]\r\nDeviceName=NV-310\r\n[2]\r\nDeviceName=NV-310\r\n"
                     "[3]\r\nDeviceName=NV-310\r\n[4]\r\nDeviceName=NV-310\r\n");
    EXPECT_FALSE(startWindow("autostart")->activate());
    EXPECT_TRUE(startWindow("")->activate());
}

TEST_F(WindowTest, EngineMessagesWaitForTheLoopAndComeOneAtATime) {
    const auto window = startWindow();
    WindowPrompt& prompt = window->prompt();
    EXPECT_EQ(
        prompt.showMessage("first", titles::kError, MessageIcon::Critical, MessageButtons::Ok),
        MessageAnswer::Ok);
    prompt.showMessage("second", titles::kError, MessageIcon::Critical, MessageButtons::Ok);
    EXPECT_EQ(prompt.current(), nullptr); // nothing shown inside the caller
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.current() != nullptr; }, kWaitMilliseconds));
    EXPECT_EQ(prompt.current()->text(), "first");
    EXPECT_EQ(prompt.waiting(), 1u);
    prompt.current()->accept();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return prompt.current() && prompt.current()->text() == "second"; },
                        kWaitMilliseconds));
    closeMessages();
}

TEST_F(WindowTest, TheAboutBoxLiesOnTheWindowAndNamesTheProgramFolderAndLogs) {
    const auto window = startWindow();
    window->activate();
    window->show();
    QString text;
    bool inside = false;
    QTimer::singleShot(0, [&] {
        auto* about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (about == nullptr) return;
        for (const QLabel* label : about->findChildren<QLabel*>())
            text += label->text();
        inside = window->frameGeometry().contains(about->frameGeometry());
        about->accept();
    });
    QTest::mouseClick(window->pbxLogo, Qt::LeftButton);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(text.contains("Program folder: " + QString::fromStdString(folder_.path())));
    EXPECT_TRUE(text.contains("CalvetorCapture.err"));
    EXPECT_FALSE(text.contains("service contract"));
}

TEST_F(WindowTest, AMissingIniFileIsFatal) {
    fs::remove(folder_.file("CalvetorCapture.ini"));
    CaptureWindow window(ProgramPaths(folder_.path()), {});
    std::string fatal;
    EXPECT_FALSE(window.load(fatal));
    EXPECT_EQ(fatal, MissingIniText());
}

// The picture is compiled in: a window of a build tree or an installation
// shows it, in every size a desktop asks for.
TEST_F(WindowTest, ShowsItsOwnIcon) {
    const auto window = startWindow();
    const QIcon icon = window->windowIcon();
    for (const int size : {16, 32, 64}) {
        const QImage picture = icon.pixmap(size, size).toImage();
        ASSERT_EQ(picture.width(), size);
        // The rounded square's blue fills the middle of the top edge.
        EXPECT_EQ(picture.pixelColor(size / 2, size / 16 + 1).name(), "#0b4f7c") << size;
    }
}

TEST(InstanceBeaconTest, ASecondStartReachesTheFirst) {
    int calls = 0;
    const InstanceBeacon beacon([&calls] { ++calls; });
    EXPECT_TRUE(InstanceBeacon::call());
    EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, kWaitMilliseconds));
}

// Whether `control` shows in the window as drawn, not scrolled away.
bool inSight(const QWidget* control) {
    return control->isVisible() && !control->visibleRegion().isEmpty();
}

// The guide's pictures: the example site as a new user "clinic" has it after
// the first start, set up with its lensmeter connected, the window folded
// and a refractor head's panel unfolded, with numbered callouts that the
// guide's legends explain.
TEST_F(WindowTest, Screenshots) {
    const char* target = std::getenv("CALVETOR_SCREENSHOT_DIR");
    const fs::path folder = target ? fs::path(target) : fs::path(folder_.file("shots"));
    fs::create_directories(folder);
    IniText ini(withExampleFoldersIn(readText(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini"),
                                     "/home/clinic/.local/share/CalvetorCapture/")
                    .iniText);
    ini.set("Ports", "COM1", instrument_.device());
    ini.set("Ports", "COM3", "/dev/serial/by-id/usb-Silicon_Labs_CP2102_USB_to_UART-if00-port0");
    folder_.writeIni(ini.text());
    const auto window = startWindow();
    window->activate();
    window->show();
    closeMessages();
    QApplication::processEvents();
    DevicePanel& lensmeter = window->panel(0);
    ASSERT_EQ(lensmeter.lblConnected->text(), "Connected: COM1");
    // The status lines came after the panels were laid out: the picture
    // waits until the scroll area has made room for them.
    const auto laidOut = [&] {
        for (int index = 0; index < 4; ++index)
            if (window->panel(index).height() < window->panel(index).minimumSizeHint().height())
                return false;
        return true;
    };
    EXPECT_TRUE(QTest::qWaitFor(laidOut, kWaitMilliseconds));
    EXPECT_FALSE(window->panelArea()->horizontalScrollBar()->isVisible());

    // The numbers of the guide's legend under the main window.
    const std::vector<const QWidget*> mainControls{
        lensmeter.lstEquip,       lensmeter.chkActive,
        lensmeter.lblStateIcon,   lensmeter.cmdOpenUp,
        lensmeter.cmdResetComm,   lensmeter.cmdFolders,
        lensmeter.lblDelivery[0], lensmeter.cboOutDest,
        lensmeter.chkUniqueFName, lensmeter.txtOutputFilePath,
        lensmeter.cmdBrowseOut,   window->panel(1).cmdTestConn,
        window->cmdSave,          window->cmdHide,
        window->cmdExit,          window->cmdHelp,
        window->pbxLogo};
    for (const QWidget* control : mainControls)
        EXPECT_TRUE(inSight(control)) << control->objectName().toStdString();
    ASSERT_TRUE(savePicture(withCallouts(*window, mainControls),
                            QString::fromStdString((folder / "window.png").string())));

    DevicePanel& refractor = window->panel(2);
    QTest::mouseClick(refractor.cmdOpenUp, Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(refractor.frameSerialCommParams->isVisible());
    const std::vector<const QWidget*> panelControls{
        refractor.cmdOpenUp, refractor.cboCommPort, refractor.lblBaudRate,
        refractor.txtInputFilePath, refractor.cmdBrowseIn};
    ASSERT_TRUE(savePicture(withCallouts(refractor, panelControls),
                            QString::fromStdString((folder / "window-unfolded.png").string())));
    EXPECT_GT(fs::file_size(folder / "window-unfolded.png"), 1000u);
}

} // namespace
} // namespace calvetor::capture

int main(int argc, char** argv) {
    // ctest may name a screen for the offscreen platform.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
