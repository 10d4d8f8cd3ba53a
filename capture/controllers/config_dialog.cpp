/*
 * Holds the dialog's values, box texts and labels. Setup fills them for a connection type, OK
 * compares the typed boxes with the values, and Cancel leaves the values alone.
 */
#include "config_dialog.hpp"

#include "app/text.hpp"
#include "settings/connection_types.hpp"

namespace calvetor::capture {

void frmConfigLogic::Setup(std::int32_t ConnectType, std::string UserName, std::string Password,
                           std::string WebDeviceID, std::string Parameter1,
                           std::string Parameter2) {
    values_ = {std::move(UserName), std::move(Password), std::move(WebDeviceID),
               std::move(Parameter1), std::move(Parameter2)};
    // The parameter boxes start empty; only the ECP type shows Parameter1 below, and Parameter2 is
    // never put into a box.
    boxes_ = {values_.UserName, values_.Password, values_.WebDeviceID, "", ""};
    result_ = ConfigResult::Unchanged;
    webDeviceIdLabel_ = "Web Device ID";
    parameter1Label_ = "Parameter 1";
    parameter2Visible_ = true;
    // For kEcp the labels change, the second parameter is hidden and its value is dropped, so OK
    // compares Parameter2 with an empty string.
    if (ConnectType == kEcp) {
        webDeviceIdLabel_ = "Machine ID";
        parameter1Label_ = "Qualifier";
        boxes_.Parameter1 = values_.Parameter1;
        parameter2Visible_ = false;
        values_.Parameter2.clear();
    }
}

ConfigResult frmConfigLogic::OK(const WebConfigValues& typed) {
    const bool changed = trim(typed.UserName) != values_.UserName ||
                         trim(typed.Password) != values_.Password ||
                         trim(typed.WebDeviceID) != values_.WebDeviceID ||
                         trim(typed.Parameter1) != values_.Parameter1 ||
                         trim(typed.Parameter2) != values_.Parameter2;
    // The comparison uses trimmed text, but the stored values are the typed ones untrimmed. " bob
    // " against "bob" is Unchanged, while " bob " against "al" stores " bob ".
    if (changed) values_ = typed;
    result_ = changed ? ConfigResult::Changed : ConfigResult::Unchanged;
    return result_;
}

ConfigResult frmConfigLogic::Cancel() {
    result_ = ConfigResult::Unchanged;
    return result_;
}

} // namespace calvetor::capture
