// What the program's logic asks of its user interface: message boxes and
// bringing the main window back. The windowed program implements these with
// widgets; the headless mode and the tests with their own classes.
#pragma once

#include <string>

namespace calvetor::capture {

inline constexpr const char* kProgramTitle = "Calvetor Capture";
inline constexpr const char* kLineBreak = "\r\n";

// Message box titles.
namespace titles {
inline constexpr const char* kError = "Calvetor Capture: Error";
inline constexpr const char* kFatalError = "Calvetor Capture: Fatal Error";
inline constexpr const char* kUnreadableMessage = "CalvetorCapture ERROR";
inline constexpr const char* kSaveChanges = "Save Changes";
inline constexpr const char* kConfirmExit = "Confirm Exit";
} // namespace titles

enum class MessageIcon { Critical, Question, Exclamation, Information };
enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageAnswer { Ok, Yes, No, Cancel };

class UserPrompt {
  public:
    virtual ~UserPrompt() = default;
    // Shows a modal message and returns the button the user chose.
    virtual MessageAnswer showMessage(const std::string& text, const std::string& title,
                                      MessageIcon icon, MessageButtons buttons) = 0;
};

class AppView {
  public:
    virtual ~AppView() = default;
    // Brings the main window back when it is hidden in the tray.
    virtual void ShowAppWindow() = 0;
};

// Messages nobody reads: every one is answered OK (the fuzz targets).
class NoPrompt final : public UserPrompt {
  public:
    MessageAnswer showMessage(const std::string&, const std::string&, MessageIcon,
                              MessageButtons) override {
        return MessageAnswer::Ok;
    }
};

// The view of a program that has no window to bring back.
class NoAppWindow final : public AppView {
  public:
    void ShowAppWindow() override {}
};

} // namespace calvetor::capture
