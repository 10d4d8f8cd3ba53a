// The window on whatever screen the offscreen platform was started with
// (ctest starts it at 1366x768, at 1600x1000 with a large font and scaled
// twice): with a panel unfolded, Save, Hide and Exit lie inside the screen.
// Saves a screenshot named CALVETOR_SCREEN_NAME into CALVETOR_SCREENSHOT_DIR
// when both are set.
#include "callouts.hpp"
#include "capture_window.hpp"
#include "window_test_folder.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

namespace calvetor::capture {
namespace {

// A site with all four channels active on ports that are not there, and a
// long device path as a clinic names its adapters.
std::string siteIni() {
    return "[Equipment]\r\nNumber=2\r\n"
           "1=NV-310:a:NONE:2:3:500:9600:8:N:1\r\n"
           "2=TQ-410:c:NONE:2:3:500:9600:7:E:2\r\n"
           "[Ports]\r\nCOM9=/dev/serial/by-id/"
           "usb-FTDI_FT232R_USB_UART_A10KZQ3X-if00-port0\r\n"
           "[1]\r\nDeviceActive=Y\r\nDeviceName=NV-310\r\nCommPort=9\r\n"
           "DataPath=/home/clinic/EMR/Lensmeter/\r\n"
           "[2]\r\nDeviceActive=Y\r\nDeviceName=TQ-410\r\nCommPort=38\r\n"
           "DataPath=/home/clinic/EMR/Tonometer/\r\n"
           "[3]\r\nDeviceActive=N\r\nDeviceName=NV-310\r\nCommPort=37\r\n"
           "[4]\r\nDeviceActive=N\r\nDeviceName=TQ-410\r\nCommPort=36\r\n";
}

class ScreenFitTest : public ::testing::Test {
  protected:
    ScreenFitTest() { folder_.writeIni(siteIni()); }
    WindowTestFolder folder_;
};

void closeMessages() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) box->accept();
}

QRect onScreen(const QWidget* widget) {
    return {widget->mapToGlobal(QPoint(0, 0)), widget->size()};
}

TEST_F(ScreenFitTest, TheButtonsLieInsideTheScreenWithAPanelUnfolded) {
    CaptureWindow window(ProgramPaths(folder_.path()), {});
    std::string fatal;
    ASSERT_TRUE(window.load(fatal)) << fatal;
    window.activate();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(window.panel(1).cmdOpenUp, Qt::LeftButton);
    QApplication::processEvents();
    closeMessages();
    QApplication::processEvents();

    const QRect screen = window.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(window.frameGeometry()))
        << "window at " << window.frameGeometry().x() << "," << window.frameGeometry().y() << " "
        << window.frameGeometry().width() << "x" << window.frameGeometry().height();
    for (const QPushButton* button : {window.cmdSave, window.cmdHide, window.cmdExit})
        EXPECT_TRUE(screen.contains(onScreen(button))) << button->text().toStdString();
    // The long device path is elided, not a reason to widen the window.
    EXPECT_LE(window.width(), screen.width());

    const char* target = std::getenv("CALVETOR_SCREENSHOT_DIR");
    const char* name = std::getenv("CALVETOR_SCREEN_NAME");
    if (target && name) {
        EXPECT_TRUE(
            savePicture(window.grab().toImage(), QString("%1/window-%2.png").arg(target, name)));
    }
}

TEST_F(ScreenFitTest, RemembersTheSizeTheUserLeft) {
    const QSize left(620, 500);
    {
        CaptureWindow window(ProgramPaths(folder_.path()), {});
        std::string fatal;
        ASSERT_TRUE(window.load(fatal)) << fatal;
        window.resize(left);
        window.hideToTray();
    }
    CaptureWindow window(ProgramPaths(folder_.path()), {});
    std::string fatal;
    ASSERT_TRUE(window.load(fatal)) << fatal;
    EXPECT_EQ(window.size(), left.boundedTo(window.screen()->availableGeometry().size()));
}

} // namespace
} // namespace calvetor::capture
