/*
 * Handles a panel's destination, its folder boxes and its web connection settings, keeping edits
 * in pending copies until writeSettings stores them. pendingChannels_ holds each channel's chosen
 * destination and web device id. pendingWeb_ holds one edited clsWebParams per web connection
 * type, filled from the saved connection the first time it is needed. A folder box is checked only
 * when it is validated: a missing folder is offered for creation, the program folder is refused,
 * and the channel set is asked about conflicts with other channels before the record changes.
 * writeSettings then copies the pending values into the records and connections and writes them.
 */
#include "settings_panel_controller.hpp"

#include "app/text.hpp"
#include "settings/dicom_settings.hpp"
#include "settings/model_table.hpp"

#include <filesystem>
#include <system_error>

namespace calvetor::capture {
namespace {

constexpr const char* kOutputBox = "Output";
constexpr const char* kInputBox = "Input";
constexpr const char* kMissingFolderTitle = "Calvetor Capture: Missing Folder";

bool isFolder(const std::string& path) {
    std::error_code error;
    // The error_code overload returns false instead of throwing, for example when the path does
    // not exist.
    return std::filesystem::is_directory(path, error);
}

// The program folder, however it is spelled: letter case ignored, or the
// same folder reached through another name.
bool isProgramFolder(const std::string& folder, const std::string& programFolder) {
    // A case-insensitive match needs no disk access. Otherwise equivalent compares the actual
    // files, and any error, such as a missing path, counts as a different folder.
    if (equalsNoCase(folder, programFolder)) return true;
    std::error_code error;
    return std::filesystem::equivalent(folder, programFolder, error);
}

} // namespace

PanelState& WindowState::panel(int index) {
    return at(panels, index);
}

SettingsPanelController::SettingsPanelController(const SettingsPanelServices& services)
    : services_(services) {}

clsCommParams& SettingsPanelController::record(int index) const {
    return required(at(services_.records, index));
}

std::int32_t SettingsPanelController::pendingDestination(int index) const {
    const auto& pending = at(pendingChannels_, index);
    // Until the channel has a pending copy, the record's own connection type applies.
    return pending ? pending->EMRConnectType : record(index).EMRConnectType();
}

void SettingsPanelController::load(int index) {
    PanelState& shown = panel(index);
    shown.uniqueChecked = record(index).UniqueXMLFileName();
    shown.inputText = withTrailingSlash(trim(record(index).InputFilePath()));
    // Goes through cboOutDest_Click so that the destination fields are filled the same way as for
    // a user's choice.
    cboOutDest_Click(index, record(index).EMRConnectType());
}

clsWebParams& SettingsPanelController::pendingWeb(std::int32_t type) {
    auto& copy = at(pendingWeb_, type);
    // Each connection type gets one copy, created once and then reused, so edits from channels of
    // the same type all land in the same copy. It starts with no changes pending.
    if (!copy) {
        copy = std::make_unique<clsWebParams>(services_.ini, services_.reporter);
        copy->setEMRConnectType(type);
        if (const clsWebParams* saved = services_.connections.Item(ConnectionTypeName(type))) {
            copy->setUserName(saved->UserName());
            copy->setPassword(saved->Password());
            copy->setParameter1(saved->Parameter1());
            copy->setParameter2(saved->Parameter2());
            copy->setURL(saved->URL());
        }
        copy->setChangesPending(false);
    }
    return *copy;
}

// The pending copy starts from the record, so that a channel keeps its web
// device id however many channels share a connection type.
void SettingsPanelController::cboOutDest_Click(int index, std::int32_t type) {
    clsCommParams& channel = record(index);
    PanelState& shown = panel(index);
    auto& pending = at(pendingChannels_, index);
    // The first call for a channel, from load, only records the current values and clears the
    // record's flag, so loading never counts as a change.
    if (!pending) {
        pending = PendingChannel{channel.EMRConnectType(), channel.WebDeviceID()};
        channel.setChangesPending(false);
    } else {
        // Documents are held back until the destination is saved, so Save
        // must be offered.
        channel.setChangesPending(true);
        services_.window.markUnsaved();
    }
    pending->EMRConnectType = type;
    shown.destination = type;

    // For a web destination, the output box is read-only and shows the URL, and Test is visible
    // but disabled until the enabling is worked out again.
    if (IsWebConnection(type)) {
        shown.testVisible = true;
        shown.testEnabled = false;
        shown.outputLabel = "Output File Destination";
        shown.browseOutCaption = "Config";
        shown.browseOutTip = "Open Window to Enter Configuration Data";
        const clsWebParams& web = pendingWeb(type);
        shown.outputText = web.URL();
        shown.outputEnabled = false;
        shown.outputLabelTip = web.URL();
    } else if (type == kDicom) {
        // The archive is a site setting of the INI file's [DICOM] section.
        const std::optional<DicomPeerSettings> archive = ReadDicomSettings(services_.ini).archive;
        shown.outputLabel = "DICOM Archive";
        shown.outputText =
            archive ? archive->aeTitle + "@" + archive->host + ":" + std::to_string(archive->port)
                    : "not set in [DICOM] of CalvetorCapture.ini";
        shown.outputLabelTip = "The archive of the [DICOM] section of CalvetorCapture.ini";
        shown.outputEnabled = false;
        shown.testVisible = false;
    } else {
        shown.outputLabel = "Output XML File Path";
        shown.outputLabelTip.clear();
        shown.browseOutCaption = "Browse";
        shown.browseOutTip = "Select Directory for Device Output";
        shown.outputText = withTrailingSlash(trim(channel.OutputFilePath()));
        shown.outputEnabled = true;
        shown.testVisible = false;
    }
    // Focus moves to Save only while there are unsaved changes.
    if (services_.window.saveEnabled) services_.window.requestFocus(index, PanelControl::Save);
}

void SettingsPanelController::cmdBrowseOut_Click(int index) {
    PanelState& shown = panel(index);
    const std::int32_t type = shown.destination;
    // A DICOM destination has nothing to browse.
    if (type == kDicom) return;
    if (type != kLocalFile) {
        clsWebParams& web = pendingWeb(type);
        auto& pending = *at(pendingChannels_, index);
        frmConfigLogic logic;
        // The dialog starts from the per-type shared copy and from this channel's own pending
        // device id; only a Changed result is taken.
        logic.Setup(type, web.UserName(), web.Password(), pending.WebDeviceID, web.Parameter1(),
                    web.Parameter2());
        services_.dialogs.frmConfig("Configure " + ConnectionTypeName(type) + " Parameters", logic);
        if (logic.Result() != ConfigResult::Changed) return;
        services_.window.markUnsaved();
        const WebConfigValues& values = logic.Values();
        web.setUserName(values.UserName);
        web.setPassword(values.Password);
        web.setParameter1(values.Parameter1);
        web.setParameter2(values.Parameter2);
        // The saved connection is flagged, which keeps Test disabled in UpdateTestConnButton until
        // the settings are written.
        if (clsWebParams* saved = services_.connections.Item(ConnectionTypeName(type)))
            saved->setChangesPending(true);
        pending.EMRConnectType = type;
        // The device id belongs to this channel, while the user name, password and parameters go
        // to the copy that all channels of this type share.
        pending.WebDeviceID = values.WebDeviceID;
        shown.testEnabled = false;
        shown.outputText = web.URL();
        shown.outputLabelTip = web.URL();
        return;
    }
    const std::string& folder = record(index).OutputFilePath();
    const std::optional<std::string> chosen =
        services_.dialogs.frmSetup(folder.empty() ? services_.paths.folder() : folder);
    if (!chosen) return;
    txtOutputFilePath_Change(index, withTrailingSlash(*chosen));
    services_.window.requestFocus(index, PanelControl::OutputPath);
    txtOutputFilePath_Validate(index);
}

void SettingsPanelController::cmdBrowseIn_Click(int index) {
    const std::string& folder = record(index).InputFilePath();
    const std::optional<std::string> chosen =
        services_.dialogs.frmSetup(folder.empty() ? services_.paths.folder() : folder);
    if (!chosen) return;
    txtInputFilePath_Change(index, withTrailingSlash(*chosen));
    services_.window.requestFocus(index, PanelControl::InputPath);
    txtInputFilePath_Validate(index);
}

void SettingsPanelController::chkUniqueFName_Click(int index, bool checked) {
    record(index).setUniqueXMLFileName(checked);
    panel(index).uniqueChecked = checked;
    services_.window.markUnsaved();
}

void SettingsPanelController::txtOutputFilePath_Change(int index, const std::string& text) {
    panel(index).outputText = text;
    services_.window.markUnsaved();
}

void SettingsPanelController::txtInputFilePath_Change(int index, const std::string& text) {
    panel(index).inputText = text;
    services_.window.markUnsaved();
    // Editing the input path stops XML input until a successful validation switches it back on.
    services_.channels.channel(index).ActivateXMLInput(false);
}

void SettingsPanelController::warn(const std::string& text) {
    services_.prompt.showMessage(text, titles::kError, MessageIcon::Exclamation,
                                 MessageButtons::Ok);
}

bool SettingsPanelController::offerToCreate(int index, const std::string& folder,
                                            const char* boxName) {
    const std::string model = ModelIdToDisplay(record(index).DeviceName());
    const std::string device =
        "Device " + std::to_string(index + 1) + (model.empty() ? "" : " (" + model + ")");
    const std::string question = "The " + std::string(boxName) + " XML File Path of " + device +
                                 "\r\n\r\n" + folder +
                                 "\r\n\r\ndoes not exist. Create this folder now?";
    if (services_.prompt.showMessage(question, kMissingFolderTitle, MessageIcon::Question,
                                     MessageButtons::YesNo) != MessageAnswer::Yes)
        return false;
    std::error_code failure;
    std::filesystem::create_directories(folder, failure);
    // Creation counts as a success only if no error was reported and the folder exists afterwards.
    if (!failure && isFolder(folder)) return true;
    warn("The folder " + folder + " could not be created: " + failure.message());
    return false;
}

std::optional<std::string>
SettingsPanelController::checkedFolder(int index, const std::string& text, const char* boxName) {
    const std::string folder = withTrailingSlash(trim(text));
    // Returns the trimmed text with a trailing slash. It returns nullopt when the user declines
    // creation, when creation fails (with a warning), or when the folder is the program folder.
    if (!isFolder(folder) && !offerToCreate(index, folder, boxName)) return std::nullopt;
    if (isProgramFolder(folder, services_.paths.folder())) {
        warn(std::string("The Calvetor Capture program folder may not be used as the ") + boxName +
             " XML File Path.");
        return std::nullopt;
    }
    return folder;
}

PanelPaths SettingsPanelController::panelPaths(int index, const std::string& folder,
                                               bool output) const {
    PanelPaths paths;
    // The conflict check sees this channel with its candidate folder and each other channel with
    // what its panel shows now, not what is saved, each paired with its record's unique-name flag.
    for (int other = 0; other < kChannelCount; ++other) {
        const PanelState& shown = services_.window.panels[static_cast<std::size_t>(other)];
        paths[static_cast<std::size_t>(other)] = {
            other == index ? folder : (output ? shown.outputText : shown.inputText),
            record(other).UniqueXMLFileName()};
    }
    return paths;
}

bool SettingsPanelController::txtOutputFilePath_Validate(int index) {
    clsCommParams& channel = record(index);
    PanelState& shown = panel(index);
    const bool empty = trim(shown.outputText).empty();
    // A DICOM destination has no output folder. For a web destination, an empty URL box warns but
    // still passes, so Save is not blocked.
    if (shown.destination == kDicom) return true;
    if (shown.destination != kLocalFile && empty) {
        warn("No valid Output File Destination defined in file CalvetorCapture.ini.");
        return true;
    }
    if (!empty) {
        if (const std::optional<std::string> folder =
                checkedFolder(index, shown.outputText, kOutputBox)) {
            const PathCheck check = services_.channels.CheckOutputPathConflict(
                index, true, panelPaths(index, *folder, true));
            if (check.noConflict) {
                channel.setOutputFilePath(*folder);
                shown.outputText = *folder;
                return true;
            }
        }
    } else {
        warn("Please enter a valid Output XML File Path.");
    }
    // On any rejection the saved folder goes back into the box; the record changes only when a
    // folder is accepted.
    shown.outputText = withTrailingSlash(trim(channel.OutputFilePath()));
    return false;
}

bool SettingsPanelController::txtInputFilePath_Validate(int index) {
    clsCommParams& channel = record(index);
    PanelState& shown = panel(index);
    // A model without input always passes.
    if (!IsInputCapableModel(channel.DeviceName())) return true;
    bool accepted = true;
    // An empty box is accepted and clears the record's input path.
    if (trim(shown.inputText).empty()) {
        channel.setInputFilePath("");
        shown.inputText.clear();
    } else if (const std::optional<std::string> folder =
                   checkedFolder(index, shown.inputText, kInputBox)) {
        accepted = services_.channels
                       .CheckInputPathConflict(index, true, panelPaths(index, *folder, false))
                       .noConflict;
        if (accepted) {
            channel.setInputFilePath(*folder);
            shown.inputText = *folder;
        }
    } else {
        accepted = false;
    }
    if (!accepted) {
        shown.inputText = withTrailingSlash(trim(channel.InputFilePath()));
        return false;
    }
    // Reached for an accepted folder or an empty box; XML input follows the record's Active flag.
    services_.channels.channel(index).ActivateXMLInput(channel.DeviceActive());
    return true;
}

void SettingsPanelController::UpdateTestConnButton(int index) {
    const clsCommParams& channel = record(index);
    PanelState& shown = panel(index);
    // While the channel's destination change is unsaved, Test stays disabled.
    if (channel.ChangesPending()) {
        shown.testEnabled = false;
        return;
    }
    const clsWebParams* web =
        services_.connections.Item(static_cast<std::size_t>(shown.destination) + 1);
    if (web == nullptr) return;
    // Test needs a saved connection with a user name, a password and a first parameter, plus this
    // channel's web device id.
    shown.testEnabled = !web->ChangesPending() && !web->UserName().empty() &&
                        !web->Password().empty() && !web->Parameter1().empty() &&
                        !channel.WebDeviceID().empty();
}

void SettingsPanelController::writeSettings() {
    for (int index = 0; index < kChannelCount; ++index) {
        clsCommParams& channel = record(index);
        const int deviceNumber = index + 1;
        // A channel with a pending copy has its destination and device id copied into the record
        // before writing. A failed write only warns and leaves the record's pending flag set.
        if (const auto& pending = at(pendingChannels_, index)) {
            channel.setEMRConnectType(pending->EMRConnectType);
            channel.setWebDeviceID(pending->WebDeviceID);
        }
        if (channel.WriteDeviceParams(static_cast<std::int16_t>(deviceNumber)))
            channel.setChangesPending(false);
        else
            warn("Writing INI file settings for Device" + std::to_string(deviceNumber) +
                 " failed.");

        const std::int32_t type = channel.EMRConnectType();
        // Only web types whose copy was created are stored. A type used by several channels is
        // copied once for each of those channels, with the same values.
        if (!IsWebConnection(type) || !at(pendingWeb_, type)) continue;
        const clsWebParams& edited = *at(pendingWeb_, type);
        clsWebParams* saved = services_.connections.Item(ConnectionTypeName(type));
        if (saved == nullptr) {
            // When the connection is not saved yet, a new entry of this type is created and added
            // first.
            auto entry = std::make_unique<clsWebParams>(services_.ini, services_.reporter);
            entry->setEMRConnectType(type);
            saved = &services_.connections.Add(std::move(entry));
        }
        saved->setUserName(edited.UserName());
        saved->setPassword(edited.Password());
        saved->setParameter1(edited.Parameter1());
        saved->setParameter2(edited.Parameter2());
        saved->setChangesPending(false);
        panel(index).outputText = saved->URL();
    }
    // All connections are saved once, after the loop; a failure only warns.
    if (!services_.connections.SaveAll())
        warn("Writing INI file settings for the web connections failed.");
}

} // namespace calvetor::capture
