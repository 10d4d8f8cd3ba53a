// The decisions of the main window, without its widgets: the panels' model,
// port and "Active" controls, their enabling, folding and validation, Save
// and its enabling, and the questions of Hide, Exit and closing.
#pragma once

#include "app/reporter.hpp"
#include "app/user_prompt.hpp"
#include "channels/channel_set.hpp"
#include "controllers/settings_panel_controller.hpp"
#include "controllers/window_state.hpp"
#include "settings/equipment.hpp"

#include <array>
#include <functional>
#include <string>

namespace calvetor::capture {

// Why the window is asked to close.
enum class UnloadMode { UserClose = 0, Program = 1, SessionEnd = 2, TaskManager = 3 };

// "Calvetor Capture  v1.2.3".
std::string WindowCaption(int major, int minor, int revision);
// "Unable to open "<path>"."
std::string UnableToOpenText(const std::string& path);
// A start with command-line text stays in the tray unless a port needs the
// user's attention.
bool ShowWindowAtStart(const std::string& commandLineText, bool portProblem);

struct MainWindowServices {
    WindowState& window;
    std::array<clsCommParams*, kChannelCount> records;
    ChannelSet& channels;
    SettingsPanelController& settings;
    const EquipmentList& equipment;
    const EquipmentSwitches& switches;
    Reporter& reporter;
    UserPrompt& prompt;
    std::function<void()> afterSave; // the outbox goes to the saved destinations
};

class MainWindowController {
  public:
    explicit MainWindowController(const MainWindowServices& services);

    // Fills the panels from the records; no unsaved changes afterwards.
    void load();
    // After the ports have been opened: enables each panel as it is active.
    void activate();

    void lstEquip_Click(int index, const std::string& displayName);
    void cboCommPort_Click(int index, const std::string& chosen);
    void chkActive_Click(int index, bool active);
    void cmdResetComm_Click(int index) { services_.channels.cmdResetComm_Click(index); }
    void cboOutDest_Click(int index, std::int32_t type);
    void cmdOpenUp_Click(int index);

    void EnableDevicePanelControls(int index, bool enable);
    // The panel's folder boxes and port, in order; false (the message shown,
    // the focus requested, the panel unfolded) at the first that fails.
    bool ValidateDevicePanel(int index, bool check);

    // Validates the panels from 4 down to 1 and writes the settings; false
    // when a panel failed and nothing was written.
    bool cmdSave_Click();
    // True when the window is to go to the tray.
    bool cmdHide_Click();
    // True when the program is to close (which asks Form_QueryUnload).
    bool cmdExit_Click();
    // True when the window may close.
    bool Form_QueryUnload(UnloadMode mode);

  private:
    clsCommParams& record(int index) const;
    PanelState& panel(int index) const { return services_.window.panel(index); }
    void showLineSettings(int index);
    void ShowDeviceDetails(int index, bool show);
    void unfold(int index);
    // The "Save Changes" question; false for Cancel.
    bool offerSave(const std::string& question);

    MainWindowServices services_;
};

} // namespace calvetor::capture
