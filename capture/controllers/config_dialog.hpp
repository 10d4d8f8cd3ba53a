// What the dialog frmConfig ("Configure Internet Parameters") decides,
// without its widgets: the labels and box texts that Setup prepares, and the
// result of OK and Cancel with the values the caller then reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace calvetor::capture {

struct WebConfigValues {
    std::string UserName, Password, WebDeviceID, Parameter1, Parameter2;
};

enum class ConfigResult { Changed = 1, Unchanged = 2 };

// The longest password whose encryption (hexadecimal, padded to whole
// 8-byte blocks) still fits the 254 characters an INI value keeps.
inline constexpr std::size_t kMaxPasswordLength = 119;
inline constexpr const char* kPasswordTooLongText =
    "The password may be at most 119 characters long.";

class frmConfigLogic {
  public:
    static constexpr const char* kCaption = "Configure Internet Parameters";

    void Setup(std::int32_t ConnectType, std::string UserName, std::string Password,
               std::string WebDeviceID, std::string Parameter1, std::string Parameter2);

    // What the dialog shows once Setup has run.
    const WebConfigValues& boxes() const { return boxes_; }
    const std::string& webDeviceIdLabel() const { return webDeviceIdLabel_; }
    const std::string& parameter1Label() const { return parameter1Label_; }
    const std::string& parameter2Label() const { return parameter2Label_; }
    bool parameter2Visible() const { return parameter2Visible_; }

    // `typed` are the five boxes as the user left them. Any box that,
    // without leading and trailing blanks, differs from its value makes the
    // typed texts the dialog's values: Changed. Otherwise Unchanged.
    ConfigResult OK(const WebConfigValues& typed);
    ConfigResult Cancel();

    // Unchanged unless OK found a change; the values the caller reads.
    ConfigResult Result() const { return result_; }
    const WebConfigValues& Values() const { return values_; }

  private:
    WebConfigValues values_, boxes_;
    std::string webDeviceIdLabel_, parameter1Label_;
    std::string parameter2Label_ = "Parameter 2";
    bool parameter2Visible_ = true;
    ConfigResult result_ = ConfigResult::Unchanged;
};

} // namespace calvetor::capture
