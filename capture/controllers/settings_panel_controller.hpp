// The output and input settings of the device panels: destination (local
// file or web connection), output folder or web configuration, unique file
// names and input folder, with their validation, the pending copies that
// hold a destination and a web configuration until Save, and the writing of
// the INI file.
#pragma once

#include "app/program_folder.hpp"
#include "app/reporter.hpp"
#include "app/user_prompt.hpp"
#include "channels/channel_set.hpp"
#include "config_dialog.hpp"
#include "controllers/window_state.hpp"
#include "settings/web_connections.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace calvetor::capture {

// The dialogs the settings open: frmSetup chooses a folder, frmConfig edits
// a web configuration.
class SettingsDialogs {
  public:
    virtual ~SettingsDialogs() = default;
    // The folder chosen with Save; nullopt for Exit.
    virtual std::optional<std::string> frmSetup(const std::string& folder) = 0;
    // Shows frmConfig prepared by `logic`; the dialog runs OK or Cancel on it.
    virtual void frmConfig(const std::string& caption, frmConfigLogic& logic) = 0;
};

struct SettingsPanelServices {
    WindowState& window;
    std::array<clsCommParams*, kChannelCount> records;
    ChannelSet& channels;
    WebConnections& connections;
    IniFile& ini;
    Reporter& reporter;
    UserPrompt& prompt;
    SettingsDialogs& dialogs;
    const ProgramPaths& paths;
};

class SettingsPanelController {
  public:
    explicit SettingsPanelController(const SettingsPanelServices& services);

    // Puts the record's settings into its panel at start: the destination
    // (the first one the panel is given), unique names and the folders.
    void load(int index);

    void cboOutDest_Click(int index, std::int32_t type);
    void cmdBrowseOut_Click(int index);
    void cmdBrowseIn_Click(int index);
    void chkUniqueFName_Click(int index, bool checked);
    void txtOutputFilePath_Change(int index, const std::string& text);
    void txtInputFilePath_Change(int index, const std::string& text);
    // True when the box's text is accepted; on refusal the message has been
    // shown and the box holds the record's folder again.
    bool txtOutputFilePath_Validate(int index);
    bool txtInputFilePath_Validate(int index);

    // Enables "Send Test Data" when the channel's web connection is complete
    // and saved.
    void UpdateTestConnButton(int index);

    // Writes the four channels and the web connections (after the panels
    // have been validated).
    void writeSettings();

    // The destination a channel will have after Save.
    std::int32_t pendingDestination(int index) const;

  private:
    // A destination and web device id chosen but not saved yet.
    struct PendingChannel {
        std::int32_t EMRConnectType = kLocalFile;
        std::string WebDeviceID;
    };

    clsCommParams& record(int index) const;
    PanelState& panel(int index) const { return services_.window.panel(index); }
    PanelPaths panelPaths(int index, const std::string& folder, bool output) const;
    // The text typed as a folder: nullopt (and the message shown) when it
    // is missing or the program folder.
    // The folder typed for channel `index`, or nullopt (the user told) when
    // it cannot be used; a missing folder is offered to be created.
    std::optional<std::string> checkedFolder(int index, const std::string& text,
                                             const char* boxName);
    bool offerToCreate(int index, const std::string& folder, const char* boxName);
    void warn(const std::string& text);
    clsWebParams& pendingWeb(std::int32_t type);

    SettingsPanelServices services_;
    std::array<std::optional<PendingChannel>, kChannelCount> pendingChannels_;
    std::array<std::unique_ptr<clsWebParams>, kConnectionTypeCount> pendingWeb_;
};

} // namespace calvetor::capture
