// The small dialogs of the main window: frmConfig (a web configuration),
// frmSetup (a folder, with the desktop's folder chooser) and frmAbout.
#pragma once

#include "controllers/config_dialog.hpp"

#include <QDialog>

#include <optional>
#include <string>

class QLabel;
class QLineEdit;

namespace calvetor::capture {

class ConfigDialog final : public QDialog {
  public:
    // `logic` has been prepared by Setup; OK and Cancel run on it.
    ConfigDialog(const std::string& caption, frmConfigLogic& logic, QWidget* parent);

    void accept() override;
    void reject() override;

    QLineEdit *txtUsername, *txtPassword, *txtWebDeviceID, *txtParam1, *txtParam2;

  private:
    frmConfigLogic& logic_;
};

// frmSetup: the folder chosen with Save, nullopt for Exit.
std::optional<std::string> chooseFolder(QWidget* parent, const std::string& folder);

class AboutBox final : public QDialog {
  public:
    // `details`: lines shown as they are (the program folder, the logs).
    AboutBox(const QString& version, const QStringList& details, QWidget* parent);
};

} // namespace calvetor::capture
