/*
 * Builds the main window's small dialogs on Qt widgets. The configuration form starts from the
 * logic's saved values and hands OK or Cancel back to that logic. The folder chooser falls back to
 * the home folder when the given folder is missing. The about box lists its details under the
 * program's description. Text goes between the program's single-byte strings and Qt through
 * screenText and programText, or screenPath and programPath for folders.
 */
#include "dialogs.hpp"

#include "app/user_prompt.hpp"
#include "device_panel.hpp"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace calvetor::capture {

ConfigDialog::ConfigDialog(const std::string& caption, frmConfigLogic& logic, QWidget* parent)
    : QDialog(parent), logic_(logic) {
    setWindowTitle(screenText(caption));
    const WebConfigValues& boxes = logic.boxes();
    auto box = [](const std::string& text) {
        auto* edit = new QLineEdit(screenText(text));
        // Each box is at least as wide as 32 'M' characters in its own font.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(32, 'M')));
        return edit;
    };
    txtUsername = box(boxes.UserName);
    txtPassword = box(boxes.Password);
    txtPassword->setEchoMode(QLineEdit::Password);
    txtWebDeviceID = box(boxes.WebDeviceID);
    txtParam1 = box(boxes.Parameter1);
    txtParam2 = box(boxes.Parameter2);

    auto* form = new QFormLayout;
    form->addRow("Username", txtUsername);
    form->addRow("Password", txtPassword);
    // These three labels come from the logic and are read as UTF-8 with fromStdString, unlike the
    // box contents.
    form->addRow(QString::fromStdString(logic.webDeviceIdLabel()), txtWebDeviceID);
    form->addRow(QString::fromStdString(logic.parameter1Label()), txtParam1);
    form->addRow(QString::fromStdString(logic.parameter2Label()), txtParam2);
    // A hidden row stays in the form, so txtParam2 keeps its value and accept still passes it to
    // OK.
    form->setRowVisible(txtParam2, logic.parameter2Visible());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

// The password's single-byte text is what gets encrypted; one that would
// not fit the INI file is refused before it replaces the saved one.
void ConfigDialog::accept() {
    // On a refusal the dialog stays open with focus on the password, and OK is not called.
    if (programText(txtPassword->text()).size() > kMaxPasswordLength) {
        QMessageBox::warning(this, titles::kError, kPasswordTooLongText);
        txtPassword->setFocus();
        return;
    }
    logic_.OK({programText(txtUsername->text()), programText(txtPassword->text()),
               programText(txtWebDeviceID->text()), programText(txtParam1->text()),
               programText(txtParam2->text())});
    // OK runs before the dialog closes, so the logic holds the new values by the time exec
    // returns.
    QDialog::accept();
}

void ConfigDialog::reject() {
    // Escape and closing the window also come through reject, so Cancel runs for those too.
    logic_.Cancel();
    QDialog::reject();
}

std::optional<std::string> chooseFolder(QWidget* parent, const std::string& folder) {
    QString start = screenPath(folder);
    // A missing start folder is reported, and the chooser then opens at the user's home folder.
    if (!QDir(start).exists()) {
        QMessageBox::warning(parent, QString(kProgramTitle) + ": Directory Error",
                             "Specified drive or path\n" + start + "\nnot found.");
        start = QDir::homePath();
    }
    const QString chosen =
        QFileDialog::getExistingDirectory(parent, "XML Files Folder Setup", start);
    // An empty result means the chooser was cancelled.
    if (chosen.isEmpty()) return std::nullopt;
    return programPath(chosen);
}

AboutBox::AboutBox(const QString& version, const QStringList& details, QWidget* parent)
    : QDialog(parent) {
    setWindowTitle(QString("About ") + kProgramTitle);
    QString shown = QString("<b>%1</b><br>Version %2<br><br>"
                            "Captures measurements from ophthalmic instruments<br>"
                            "for the clinic's EMR system.<br>")
                        .arg(kProgramTitle, version);
    for (const QString& line : details)
        shown += "<br>" + line.toHtmlEscaped();
    auto* text = new QLabel(shown);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text->setTextFormat(Qt::RichText);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(text);
    layout->addWidget(buttons);
}

} // namespace calvetor::capture
