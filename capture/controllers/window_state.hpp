// What the main window shows, decided by its controllers and drawn by the
// window: every panel control's text, choice and enabled state, the Save
// button, the unfolded panel and the control that must take the focus. The
// port-state label, the progress bar and the "Get from file" button's
// enabling during a replay come from the channels (ChannelView) directly.
#pragma once

#include "channels/channel_view.hpp"
#include "settings/connection_types.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace calvetor::capture {

enum class PanelControl { None, OutputPath, InputPath, CommPort, Save };

struct PanelState {
    std::vector<std::string> models; // lstEquip: display names, in the INI file's order
    std::string model;               // the chosen display name
    std::string commPort;            // cboCommPort's text
    bool active = false;             // chkActive
    std::string baudRate, dataBits, parity, stopBits;
    bool unfolded = false; // the port-parameter section

    // EnableDevicePanelControls: the model and port lists, the progress bar,
    // "Reset Port", the destination list and the browse button.
    bool enabled = true;
    bool getDataVisible = false, getDataEnabled = true;

    std::int32_t destination = kLocalFile; // cboOutDest
    std::string outputLabel = "Output XML File Path";
    std::string outputLabelTip;
    std::string browseOutCaption = "Browse";
    std::string browseOutTip = "Select Directory for Device Output";
    std::string outputText; // txtOutputFilePath
    bool outputEnabled = true;
    bool uniqueChecked = false, uniqueEnabled = true; // chkUniqueFName
    bool testVisible = false, testEnabled = false;    // "Send Test Data"
    bool inputVisible = false, inputEnabled = false;  // the input folder's label, box and button
    std::string inputText;                            // txtInputFilePath
};

struct FocusRequest {
    int channel = -1;
    PanelControl control = PanelControl::None;
};

struct WindowState {
    std::array<PanelState, kChannelCount> panels;
    // Unsaved changes: cmdSave is enabled and the default button; otherwise
    // cmdHide is the default button.
    bool saveEnabled = false;
    int expanded = -1; // the unfolded panel, -1 for none
    FocusRequest focus;

    PanelState& panel(int index);
    void markUnsaved() { saveEnabled = true; }
    void requestFocus(int channel, PanelControl control) { focus = {channel, control}; }
};

} // namespace calvetor::capture
