// frmCapture: the main window. It draws what the controllers decide, hands
// every widget event to them, shows the channels' port states and progress,
// and lives in the system tray while hidden.
#pragma once

#include "app/task_queue.hpp"
#include "controllers/main_window_controller.hpp"
#include "controllers/settings_panel_controller.hpp"
#include "device_panel.hpp"
#include "program/capture_program.hpp"
#include "qt/qt_event_loop.hpp"
#include "window_prompt.hpp"

#include <QDialog>

#include <array>
#include <memory>

class QPushButton;
class QScrollArea;
class QSystemTrayIcon;
class QToolButton;

namespace calvetor::capture {

struct WindowOptions {
    std::string commandLineText; // any text starts the window in the tray
    SerialPortFactory makePort;  // empty: the system's serial ports
    QStringList extraPorts;      // offered after "1" to "40"
};

class CaptureWindow final : public QDialog,
                            public AppView,
                            public ChannelView,
                            public SettingsDialogs {
  public:
    CaptureWindow(const ProgramPaths& paths, WindowOptions options);
    ~CaptureWindow() override;

    // Start-up: false when the program must end; `fatal` is then the message
    // to show, or empty when the reason has been reported.
    bool load(std::string& fatal);
    // The first activation: ports opened, input scans and the port watch
    // started. True when the window is to be shown.
    bool activate();
    // Timers off, ports closed, deliveries finished.
    void unload();

    void hideToTray();
    void ShowAppWindow() override;
    // A second start asked for this window.
    void bringForward();
    // The session or the system ends the program: no questions.
    void endSession();
    bool ending() const { return ending_; }

    void showProgress(int channelIndex, int value) override;
    void showPortState(int channelIndex, const PortStateLabel& label) override;
    void enableGetData(int channelIndex, bool enabled) override;

    std::optional<std::string> frmSetup(const std::string& folder) override;
    void frmConfig(const std::string& caption, frmConfigLogic& logic) override;

    WindowPrompt& prompt() { return prompt_; }
    DevicePanel& panel(int index) { return *at(panels_, index); }
    CaptureProgram& program() { return *program_; }
    const WindowState& state() const { return state_; }
    QSystemTrayIcon* tray() const { return tray_; }
    QScrollArea* panelArea() const { return panelArea_; }

    QPushButton *cmdSave, *cmdHide, *cmdExit, *cmdHelp;
    QToolButton* pbxLogo;

  protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void reject() override {} // Escape does not close the program

  private:
    void buildButtons();
    void createTray();
    // The user asked for the window (the tray).
    void showAsked();
    // Where each channel's documents went, on its panel and in the tray.
    void showDeliveries();
    // Each port number's device, and whether it is there, in the port lists.
    void describePorts();
    void openFolder(const std::string& folder);
    // The panels' size, or the size the user left, within the screen's
    // free area; never above its top or off it.
    void fitToScreen(bool remembered);
    void rememberSize() const;
    // Its size known, placed in the middle of the window, within the screen.
    void centreOnWindow(QDialog& dialog) const;
    void wirePanel(int index);
    // Runs a widget event's work; whatever escapes it is reported here,
    // never into Qt's event loop. Then the window is drawn anew.
    void guarded(const std::string& procedure, const std::function<void()>& work);
    void render();
    void applyFocus();
    void cmdTestConn_Click(int index);
    // The patient dialog of a channel, and what its answer decides.
    void choosePatient(int index);
    void cmdHide_Click();
    void cmdExit_Click();
    void cmdHelp_Click();
    void pbxLogo_Click();
    void requestClose(UnloadMode mode);

    ProgramPaths paths_;
    WindowOptions options_;
    QtEventLoop loop_;
    WindowPrompt prompt_;
    WindowState state_;
    std::unique_ptr<CaptureProgram> program_;
    std::unique_ptr<SettingsPanelController> settings_;
    std::unique_ptr<MainWindowController> controller_;
    std::array<DevicePanel*, kChannelCount> panels_{};
    QScrollArea* panelArea_ = nullptr;
    std::array<bool, kChannelCount> outputEdited_{}, inputEdited_{};
    QSystemTrayIcon* tray_ = nullptr;
    int shownExpanded_ = -1;
    bool activated_ = false;
    bool shownOnce_ = false;
    bool unasked_ = false; // shown by the program, not yet touched by the user
    bool ending_ = false;
    UnloadMode closeMode_ = UnloadMode::UserClose;
    // Connection tests run here, beside the loop; gone before the program.
    std::unique_ptr<TaskQueue> connectionTests_;
};

// The window's icon, drawn.
QIcon captureIcon();

} // namespace calvetor::capture
