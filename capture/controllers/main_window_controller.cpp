/*
 * Drives the main window's channel panels through the shared WindowState, while the channel
 * records, the ChannelSet and the SettingsPanelController do the work behind each control. load
 * fills the panels from the records and leaves nothing unsaved; activate then enables each panel
 * once the ports are open. A click handler updates its panel, forwards the change and marks the
 * window unsaved, and EnableDevicePanelControls works out the enabling again afterwards. At most
 * one panel is unfolded at a time, tracked in window.expanded (-1 for none), and folding, saving
 * and the Hide and Exit questions all pass through validation or the save prompt.
 */
#include "main_window_controller.hpp"

#include "app/trap.hpp"
#include "settings/model_table.hpp"

namespace calvetor::capture {

std::string WindowCaption(int major, int minor, int revision) {
    return std::string(kProgramTitle) + "  v" + std::to_string(major) + "." +
           std::to_string(minor) + "." + std::to_string(revision);
}

std::string UnableToOpenText(const std::string& path) {
    return "Unable to open \"" + path + "\".";
}

// The window is shown when a port has a problem, or when the program was started without
// command-line text.
bool ShowWindowAtStart(const std::string& commandLineText, bool portProblem) {
    return portProblem || commandLineText.empty();
}

MainWindowController::MainWindowController(const MainWindowServices& services)
    : services_(services) {}

clsCommParams& MainWindowController::record(int index) const {
    return required(at(services_.records, index));
}

void MainWindowController::showLineSettings(int index) {
    const clsCommParams& channel = record(index);
    PanelState& shown = panel(index);
    shown.baudRate = channel.BaudRate();
    shown.dataBits = channel.DataBits();
    shown.parity = channel.Parity();
    shown.stopBits = channel.StopBits();
}

void MainWindowController::load() {
    for (int index = 0; index < kChannelCount; ++index) {
        const clsCommParams& channel = record(index);
        PanelState& shown = panel(index);
        shown.getDataVisible = services_.switches.showGetFromFileButton;
        shown.models.clear();
        for (const std::string& id : services_.equipment.items())
            shown.models.push_back(ModelIdToDisplay(id));
        // An empty DeviceName shows no model, rather than converting an empty id.
        shown.model = channel.DeviceName().empty() ? "" : ModelIdToDisplay(channel.DeviceName());
        shown.commPort = channel.CommPort();
        shown.active = channel.DeviceActive();
        showLineSettings(index);
        // settings.load runs cboOutDest_Click. On its first call for a channel, that creates the
        // pending destination without marking the window unsaved.
        services_.settings.load(index);
    }
    // These are reset after every panel has loaded. settings.load may have requested focus if Save
    // was enabled, and afterwards every panel is folded, nothing is unsaved and no focus is
    // pending.
    services_.window.expanded = -1;
    services_.window.saveEnabled = false;
    services_.window.focus = {};
}

void MainWindowController::activate() {
    for (int index = 0; index < kChannelCount; ++index)
        EnableDevicePanelControls(index, panel(index).active);
}

void MainWindowController::lstEquip_Click(int index, const std::string& displayName) {
    // The channel set receives the model id, while the panel keeps the display name. Line settings
    // are read again from the record, and the enabling is recomputed, because input visibility
    // depends on the model.
    services_.channels.lstEquip_Click(index, DisplayToModelId(displayName));
    panel(index).model = displayName;
    showLineSettings(index);
    EnableDevicePanelControls(index, panel(index).active);
    services_.window.markUnsaved();
}

void MainWindowController::cboCommPort_Click(int index, const std::string& chosen) {
    // The panel shows whatever port the channel set returns, which may differ from the one chosen.
    panel(index).commPort = services_.channels.cboCommPort_Click(index, chosen);
    services_.window.markUnsaved();
}

void MainWindowController::chkActive_Click(int index, bool active) {
    // The flag is passed in as an argument, so the enabling does not depend on panel.active being
    // stored first.
    EnableDevicePanelControls(index, active);
    panel(index).active = active;
    services_.channels.chkActive_Click(index, active);
    services_.window.markUnsaved();
}

// The panel's enabling depends on the destination (unique names, the path
// box, the test button), so it is worked out again.
void MainWindowController::cboOutDest_Click(int index, std::int32_t type) {
    services_.settings.cboOutDest_Click(index, type);
    EnableDevicePanelControls(index, panel(index).active);
}

void MainWindowController::EnableDevicePanelControls(int index, bool enable) {
    int location = 1;
    // location is captured by reference and moves through 1, 3, 5 and 7 as the steps complete, so
    // runTrapped holds the last step that was reached.
    runTrapped(services_.reporter, "EnableDevicePanelControls=", location, [&] {
        PanelState& shown = panel(index);
        const clsCommParams& channel = record(index);
        const bool web = IsWebConnection(shown.destination);
        shown.enabled = enable;
        location = 3;
        // For a web destination, unique names cannot be switched off: the box is disabled, and it
        // shows as checked while the panel is enabled.
        shown.uniqueEnabled = enable && !web;
        // Uploaded files always get unique names.
        shown.uniqueChecked = (enable && web) || channel.UniqueXMLFileName();
        shown.outputEnabled = enable && shown.destination == kLocalFile;
        shown.getDataEnabled = enable;
        shown.testEnabled = enable;
        location = 5;
        // This runs after testEnabled is set, so UpdateTestConnButton has the last word and may
        // disable Test for a web destination whose settings are unsaved or incomplete.
        if (web && enable) services_.settings.UpdateTestConnButton(index);
        location = 7;
        // The input controls are hidden for any model that cannot take input, whatever the value
        // of enable.
        shown.inputVisible = IsInputCapableModel(channel.DeviceName());
        shown.inputEnabled = shown.inputVisible && enable;
    });
}

void MainWindowController::ShowDeviceDetails(int index, bool show) {
    panel(index).unfolded = show;
}

void MainWindowController::unfold(int index) {
    WindowState& window = services_.window;
    // Unfolding the panel that is already unfolded does nothing. Otherwise the previously unfolded
    // panel is folded first, so only one stays open.
    if (window.expanded == index) return;
    if (window.expanded >= 0) ShowDeviceDetails(window.expanded, false);
    ShowDeviceDetails(index, true);
    window.expanded = index;
}

bool MainWindowController::ValidateDevicePanel(int index, bool check) {
    const PanelState& shown = panel(index);
    // The checks run in order: output folder, input folder, then port. Each check runs only where
    // its control is enabled. A failure focuses that control and unfolds its panel, which folds
    // any other panel.
    if (shown.outputEnabled && !services_.settings.txtOutputFilePath_Validate(index)) {
        services_.window.requestFocus(index, PanelControl::OutputPath);
        unfold(index);
        return false;
    }
    if (shown.inputVisible && shown.inputEnabled &&
        !services_.settings.txtInputFilePath_Validate(index)) {
        services_.window.requestFocus(index, PanelControl::InputPath);
        unfold(index);
        return false;
    }
    if (shown.enabled && !services_.channels.CheckCommPortConflict(index, check)) {
        services_.window.requestFocus(index, PanelControl::CommPort);
        unfold(index);
        return false;
    }
    return true;
}

void MainWindowController::cmdOpenUp_Click(int index) {
    WindowState& window = services_.window;
    const auto trapName = [index] { return "cmdOpenUp.Click(" + std::to_string(index) + ")  x="; };
    int location = 1;
    runTrapped(services_.reporter, trapName, location, [&] {
        bool foldedClicked = false;
        // While a panel is unfolded, any click first validates it, and a failed validation ignores
        // the click. With panel 2 unfolded, clicking 2 folds it and leaves expanded at -1;
        // clicking 0 instead folds 2 and unfolds 0.
        if (window.expanded >= 0) {
            location = 3;
            const int unfolded = window.expanded;
            if (!ValidateDevicePanel(unfolded, true)) return;
            foldedClicked = unfolded == index;
            ShowDeviceDetails(unfolded, false);
            window.expanded = -1;
        }
        location = 5;
        if (!foldedClicked) {
            ShowDeviceDetails(index, true);
            window.expanded = index;
        }
    });
}

bool MainWindowController::cmdSave_Click() {
    // Validation goes from the last panel to the first and stops at the first failure, so nothing
    // is written while any panel is invalid, and the failing panel ends up unfolded.
    for (int index = kChannelCount - 1; index >= 0; --index)
        if (!ValidateDevicePanel(index, true)) return false;
    services_.settings.writeSettings();
    services_.window.saveEnabled = false;
    if (services_.afterSave) services_.afterSave();
    // The test buttons wait for a saved configuration.
    for (int index = 0; index < kChannelCount; ++index)
        EnableDevicePanelControls(index, panel(index).active);
    return true;
}

bool MainWindowController::offerSave(const std::string& question) {
    // With nothing unsaved, no question is asked and the action goes ahead.
    if (!services_.window.saveEnabled) return true;
    const MessageAnswer answer =
        services_.prompt.showMessage(kLineBreak + question, titles::kSaveChanges,
                                     MessageIcon::Question, MessageButtons::YesNoCancel);
    // A save that a panel refused keeps the window, so the changes are not lost.
    if (answer == MessageAnswer::Yes) return cmdSave_Click();
    // No goes ahead without saving; Cancel stops the action.
    return answer != MessageAnswer::Cancel;
}

bool MainWindowController::cmdHide_Click() {
    return offerSave("Do you wish to save the changes you have made before hiding this form?");
}

bool MainWindowController::cmdExit_Click() {
    return offerSave("Do you wish to save the changes you have made before exiting?");
}

bool MainWindowController::Form_QueryUnload(UnloadMode mode) {
    switch (mode) {
    case UnloadMode::UserClose:
    case UnloadMode::Program:
        // A close by the user or by the program needs a Yes; a session end or Task Manager close
        // is always allowed.
        return services_.prompt.showMessage(
                   std::string(kLineBreak) +
                       "Are you sure you wish to close the Calvetor Capture program?" + kLineBreak +
                       "This will terminate all data capture from connected devices.",
                   titles::kConfirmExit, MessageIcon::Question,
                   MessageButtons::YesNo) == MessageAnswer::Yes;
    case UnloadMode::SessionEnd:
    case UnloadMode::TaskManager:
        return true;
    }
    // Reached only for a mode value outside the listed cases, which refuses the close.
    return false;
}

} // namespace calvetor::capture
