// One device panel of the main window: the widgets and how they show a
// PanelState. The window connects their signals to the controllers.
#pragma once

#include "controllers/delivery_display.hpp"
#include "controllers/port_state_display.hpp"
#include "controllers/window_state.hpp"
#include "elided_label.hpp"

#include <QGroupBox>

#include <array>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace calvetor::capture {

class DevicePanel final : public QGroupBox {
  public:
    // `ports`: the port list's entries.
    DevicePanel(int index, const QStringList& ports, QWidget* parent = nullptr);

    void render(const PanelState& state);
    void showPortState(const PortStateLabel& label, const PortStateDisplay& display);
    void showProgress(int value);
    // Where the channel's documents went: up to six lines, alerts in red.
    void showDelivery(const std::vector<StatusLine>& lines);
    // The patient line and its button, for a channel that sends DICOM
    // objects.
    void showPatient(bool visible, const std::string& line);
    // Paints "Send Test Data" green, or back in the button colour.
    void flashTestButton(bool green);

    QComboBox* lstEquip;
    QCheckBox* chkActive;
    QLabel* lblStateIcon;
    ElidedLabel* lblConnected;
    QPushButton* cmdResetComm;
    QToolButton* cmdOpenUp;
    QProgressBar* pbrProgress;
    QPushButton* cmdGetData;
    QPushButton* cmdTestConn;
    std::array<ElidedLabel*, 6> lblDelivery;
    // The folders menu: the output folder, Unsent/ and Unread/.
    QToolButton* cmdFolders;
    QAction *actOpenOutput, *actOpenUnsent, *actOpenUnread;
    ElidedLabel* lblPatient;
    QPushButton* cmdPatient;
    QGroupBox* frameSerialCommParams;
    QComboBox* cboCommPort;
    QLabel *lblBaudRate, *lblDataBits, *lblParity, *lblStopBits;
    QComboBox* cboOutDest;
    QCheckBox* chkUniqueFName;
    QLabel* lblOutputFilePath;
    QLineEdit* txtOutputFilePath;
    QPushButton* cmdBrowseOut;
    QLabel* lblInputFilePath;
    QLineEdit* txtInputFilePath;
    QPushButton* cmdBrowseIn;
};

// Program text (single-byte) for the screen, and typed text back.
QString screenText(const std::string& text);
std::string programText(const QString& text);
// Folder names as the file system spells them.
QString screenPath(const std::string& path);
std::string programPath(const QString& path);

} // namespace calvetor::capture
