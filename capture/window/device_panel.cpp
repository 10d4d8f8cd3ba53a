/*
 * Builds and draws the group box of one channel: device model list, port state line and icon,
 * progress bar, delivery lines, patient row, port parameter frame, and output and input path rows.
 * The constructor only creates and lays out the widgets, several of them hidden. Render sets
 * nearly all of them from a PanelState in one pass, and the show functions update single parts
 * between renders. Program text is single-byte and passes through screenText or screenPath on its
 * way to Qt; programText and programPath convert the other way.
 */
#include "device_panel.hpp"

#include "app/text.hpp"
#include "elided_label.hpp"
#include "settings/connection_types.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace calvetor::capture {

// Turns single-byte program text into UTF-8 for Qt and Windows line ends into "\n", so "a\r\nb"
// shows as two lines.
QString screenText(const std::string& text) {
    QString shown = QString::fromStdString(utf8FromSingleByte(text));
    return shown.replace("\r\n", "\n");
}

// Reverses screenText for text typed in the window; line ends are left as Qt gives them.
std::string programText(const QString& text) {
    return singleByteFromUtf8(text.toStdString());
}

// Paths use the file system's name encoding rather than the single-byte text conversion, so that
// the shown name still names the same file when converted back.
QString screenPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string programPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

namespace {

// A new text is shown from its start, so that a URL shows its host.
void setTextIfChanged(QLineEdit* box, const QString& text) {
    // Setting an equal text again would reset the cursor and selection while the user edits, so an
    // unchanged text is left alone.
    if (box->text() == text) return;
    box->setText(text);
    // The cursor moves to the start only in a box the user is not typing in.
    if (!box->hasFocus()) box->setCursorPosition(0);
}

// Selects the entry equal to `text` (case ignored), adding it when the list
// lacks it; no selection for an empty text.
void selectEntry(QComboBox* list, const QString& text) {
    if (text.isEmpty()) {
        list->setCurrentIndex(-1);
        return;
    }
    // MatchFixedString compares whole texts ignoring case, so "com3" selects "COM3". A port not in
    // the list, for example one read from settings, is appended and then selected.
    int found = list->findText(text, Qt::MatchFixedString);
    if (found < 0) {
        list->addItem(text);
        found = list->count() - 1;
    }
    list->setCurrentIndex(found);
}

QLabel* valueLabel() {
    auto* label = new QLabel;
    label->setFrameShape(QFrame::StyledPanel);
    // Wide enough for six digits, such as a baud rate of 115200.
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance("000000"));
    return label;
}

} // namespace

DevicePanel::DevicePanel(int index, const QStringList& ports, QWidget* parent)
    : QGroupBox(QString("Device %1").arg(index + 1), parent) {
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    lstEquip = new QComboBox;
    lstEquip->setFont(fixed);
    lstEquip->setMaxVisibleItems(25);
    lstEquip->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    chkActive = new QCheckBox("Active");
    lblStateIcon = new QLabel;
    // A square of one text line's height; showPortState draws its icons at this label's height.
    lblStateIcon->setFixedSize(lblStateIcon->fontMetrics().height(),
                               lblStateIcon->fontMetrics().height());
    lblConnected = new ElidedLabel(Qt::ElideMiddle, "Connected: COM40");
    QFont bold = lblConnected->font();
    bold.setBold(true);
    lblConnected->setFont(bold);
    cmdResetComm = new QPushButton("Reset Port");
    cmdOpenUp = new QToolButton;
    cmdOpenUp->setArrowType(Qt::DownArrow);
    cmdOpenUp->setToolTip("Click to Expand");
    pbrProgress = new QProgressBar;
    pbrProgress->setRange(0, 100);
    pbrProgress->setTextVisible(false);
    // Shown while a message comes in; its place is kept while idle.
    QSizePolicy keepsPlace = pbrProgress->sizePolicy();
    keepsPlace.setRetainSizeWhenHidden(true);
    pbrProgress->setSizePolicy(keepsPlace);
    pbrProgress->setVisible(false);
    cmdGetData = new QPushButton("Get from file");
    cmdTestConn = new QPushButton("Send Test Data");
    auto* delivery = new QVBoxLayout;
    delivery->setSpacing(0);
    // The number of delivery lines is fixed by lblDelivery's size; all stay hidden until
    // showDelivery has lines for them.
    for (ElidedLabel*& line : lblDelivery) {
        line = new ElidedLabel(Qt::ElideRight, "Last: 00:00:00");
        line->setVisible(false);
        delivery->addWidget(line);
    }
    cmdFolders = new QToolButton;
    cmdFolders->setText("Folders");
    cmdFolders->setToolTip("Open the output folder, Unsent/ or Unread/ in the file manager");
    cmdFolders->setPopupMode(QToolButton::InstantPopup);
    auto* folders = new QMenu(cmdFolders);
    actOpenOutput = folders->addAction("Open Output Folder");
    actOpenUnsent = folders->addAction("Open Unsent/ (documents waiting)");
    actOpenUnread = folders->addAction("Open Unread/ (messages kept unread)");
    cmdFolders->setMenu(folders);

    lblPatient = new ElidedLabel(Qt::ElideRight, "Patient: ");
    cmdPatient = new QPushButton("Patient...");
    cmdPatient->setToolTip("Choose the patient of the next captures from today's worklist, and "
                           "send the objects that wait for one");
    // The patient row stays hidden until showPatient asks for it.
    lblPatient->setVisible(false);
    cmdPatient->setVisible(false);

    frameSerialCommParams = new QGroupBox("Comm Port Parameters");
    cboCommPort = new QComboBox;
    // The port list is fixed here; later, selectEntry may only append entries to it.
    cboCommPort->addItems(ports);
    cboCommPort->setMaxVisibleItems(20);
    lblBaudRate = valueLabel();
    lblDataBits = valueLabel();
    lblParity = valueLabel();
    lblStopBits = valueLabel();
    auto* portGrid = new QGridLayout(frameSerialCommParams);
    portGrid->addWidget(new QLabel("Comm Port"), 0, 0);
    portGrid->addWidget(cboCommPort, 0, 1);
    portGrid->addWidget(new QLabel("Baud Rate"), 0, 2);
    portGrid->addWidget(lblBaudRate, 0, 3);
    portGrid->addWidget(new QLabel("Data Bits"), 0, 4);
    portGrid->addWidget(lblDataBits, 0, 5);
    portGrid->addWidget(new QLabel("Parity"), 1, 2);
    portGrid->addWidget(lblParity, 1, 3);
    portGrid->addWidget(new QLabel("Stop Bits"), 1, 4);
    portGrid->addWidget(lblStopBits, 1, 5);
    portGrid->setColumnStretch(6, 1);
    frameSerialCommParams->setVisible(false);

    cboOutDest = new QComboBox;
    // Render selects by position with state.destination and compares it with kLocalFile, so this
    // order has to match the connection type values.
    cboOutDest->addItems({QString::fromStdString(ConnectionTypeName(kLocalFile)),
                          QString::fromStdString(ConnectionTypeName(kEcp)),
                          QString::fromStdString(ConnectionTypeName(kDicom))});
    chkUniqueFName = new QCheckBox("Unique File Names");
    lblOutputFilePath = new QLabel;
    txtOutputFilePath = new QLineEdit;
    txtOutputFilePath->setFont(fixed);
    txtOutputFilePath->setMaxLength(1024);
    cmdBrowseOut = new QPushButton;
    lblInputFilePath = new QLabel("Input XML File Path");
    txtInputFilePath = new QLineEdit;
    txtInputFilePath->setFont(fixed);
    txtInputFilePath->setMaxLength(1024);
    // Each path box is at least as wide as 44 digits; the other columns take only their own width.
    for (QLineEdit* box : {txtOutputFilePath, txtInputFilePath})
        box->setMinimumWidth(box->fontMetrics().horizontalAdvance(QString(44, '0')));
    cmdBrowseIn = new QPushButton("Browse");
    cmdBrowseIn->setToolTip("Select Directory for Device Input");

    // Rows 0 to 5 span all three columns. The path rows use label, box and button columns, and
    // only the box column stretches.
    auto* grid = new QGridLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(lstEquip, 1);
    top->addWidget(chkActive);
    top->addWidget(lblStateIcon);
    top->addWidget(lblConnected);
    top->addWidget(cmdOpenUp);
    top->addWidget(cmdResetComm);
    grid->addLayout(top, 0, 0, 1, 3);
    auto* progress = new QHBoxLayout;
    progress->addWidget(pbrProgress, 1);
    progress->addWidget(cmdGetData);
    progress->addWidget(cmdTestConn);
    progress->addWidget(cmdFolders);
    grid->addLayout(progress, 1, 0, 1, 3);
    grid->addLayout(delivery, 2, 0, 1, 3);
    auto* patient = new QHBoxLayout;
    patient->addWidget(lblPatient, 1);
    patient->addWidget(cmdPatient);
    grid->addLayout(patient, 3, 0, 1, 3);
    grid->addWidget(frameSerialCommParams, 4, 0, 1, 3);
    auto* destination = new QHBoxLayout;
    destination->addWidget(new QLabel("Output Destination"));
    destination->addWidget(cboOutDest);
    destination->addWidget(chkUniqueFName);
    destination->addStretch(1);
    grid->addLayout(destination, 5, 0, 1, 3);
    grid->addWidget(lblOutputFilePath, 6, 0);
    grid->addWidget(txtOutputFilePath, 6, 1);
    grid->addWidget(cmdBrowseOut, 6, 2);
    grid->addWidget(lblInputFilePath, 7, 0);
    grid->addWidget(txtInputFilePath, 7, 1);
    grid->addWidget(cmdBrowseIn, 7, 2);
    grid->setColumnStretch(1, 1);
    // In a QDialog an auto-default button becomes the default on focus, and Enter would press it;
    // turning this off keeps Enter in a path box from pressing a panel button.
    for (QPushButton* button :
         {cmdResetComm, cmdGetData, cmdTestConn, cmdPatient, cmdBrowseOut, cmdBrowseIn})
        button->setAutoDefault(false);
}

void DevicePanel::render(const PanelState& state) {
    const QString model = QString::fromStdString(state.model);
    QStringList models;
    for (const std::string& name : state.models)
        models << QString::fromStdString(name);
    QStringList listed;
    for (int item = 0; item < lstEquip->count(); ++item)
        listed << lstEquip->itemText(item);
    // The model list is cleared and refilled only when its entries differ, so a redraw with the
    // same models keeps the list as it is.
    if (listed != models) {
        lstEquip->clear();
        lstEquip->addItems(models);
    }
    // Exact, case-sensitive match; a model missing from the list gives -1, which leaves nothing
    // selected.
    lstEquip->setCurrentIndex(
        lstEquip->findText(model, Qt::MatchFixedString | Qt::MatchCaseSensitive));
    selectEntry(cboCommPort, screenText(state.commPort));
    chkActive->setChecked(state.active);
    lblBaudRate->setText(screenText(state.baudRate));
    lblDataBits->setText(screenText(state.dataBits));
    lblParity->setText(screenText(state.parity));
    lblStopBits->setText(screenText(state.stopBits));
    frameSerialCommParams->setVisible(state.unfolded);
    cmdOpenUp->setArrowType(state.unfolded ? Qt::UpArrow : Qt::DownArrow);

    // Only these controls follow state.enabled; the check box, path boxes and buttons below have
    // their own flags.
    for (QWidget* control : std::initializer_list<QWidget*>{lstEquip, pbrProgress, cboCommPort,
                                                            cmdBrowseOut, cmdResetComm, cboOutDest})
        control->setEnabled(state.enabled);
    cmdGetData->setVisible(state.getDataVisible);
    cmdGetData->setEnabled(state.getDataEnabled);

    // A position, not a search: it relies on the entry order set in the constructor.
    cboOutDest->setCurrentIndex(state.destination);
    lblOutputFilePath->setText(QString::fromStdString(state.outputLabel));
    lblOutputFilePath->setToolTip(screenText(state.outputLabelTip));
    cmdBrowseOut->setText(QString::fromStdString(state.browseOutCaption));
    cmdBrowseOut->setToolTip(QString::fromStdString(state.browseOutTip));
    // For a local file the text is a path and uses the file name encoding. For the other
    // destinations it is program text, such as an address.
    setTextIfChanged(txtOutputFilePath, state.destination == kLocalFile
                                            ? screenPath(state.outputText)
                                            : screenText(state.outputText));
    txtOutputFilePath->setEnabled(state.outputEnabled);
    chkUniqueFName->setChecked(state.uniqueChecked);
    chkUniqueFName->setEnabled(state.uniqueEnabled);
    cmdTestConn->setVisible(state.testVisible);
    cmdTestConn->setEnabled(state.testEnabled);
    for (QWidget* control :
         std::initializer_list<QWidget*>{lblInputFilePath, txtInputFilePath, cmdBrowseIn})
        control->setVisible(state.inputVisible);
    txtInputFilePath->setEnabled(state.inputEnabled);
    cmdBrowseIn->setEnabled(state.inputEnabled);
    setTextIfChanged(txtInputFilePath, screenPath(state.inputText));
}

void DevicePanel::showPortState(const PortStateLabel& label, const PortStateDisplay& display) {
    lblConnected->setFullText(screenText(label.text), screenText(display.tip));
    // The colour is formatted as six lowercase hex digits with leading zeros, so 0x80 becomes
    // "color: #000080" and 0xC00000 becomes "color: #c00000".
    lblConnected->setStyleSheet(QString("color: #%1").arg(display.rgb, 6, 16, QChar('0')));
    // StateIcon::None leaves this pixmap empty, which clears the icon of an earlier state.
    QPixmap icon;
    const int size = lblStateIcon->height();
    switch (display.icon) {
    case StateIcon::Connected:
        icon = style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(size, size);
        break;
    case StateIcon::Warning:
        icon = style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(size, size);
        break;
    case StateIcon::Error:
        icon = style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(size, size);
        break;
    case StateIcon::None:
        break;
    }
    lblStateIcon->setPixmap(icon);
    // The icon gets the same tooltip as the label, so the tip appears on either one.
    lblStateIcon->setToolTip(lblConnected->toolTip());
    // Drawn at once rather than when the event loop next runs, so a state change shows even while
    // the caller keeps the loop busy.
    lblConnected->repaint();
}

void DevicePanel::showProgress(int value) {
    // The bar's value is clamped, but visibility uses the raw value. So 150 shows a full bar,
    // while 0 or -5 hide it, and the hidden bar keeps its place.
    pbrProgress->setValue(std::clamp(value, 0, 100));
    pbrProgress->setVisible(value > 0);
}

void DevicePanel::showDelivery(const std::vector<StatusLine>& lines) {
    // Lines beyond the number of labels are not shown, and labels beyond the number of lines are
    // hidden.
    for (std::size_t index = 0; index < lblDelivery.size(); ++index) {
        ElidedLabel* shown = lblDelivery.at(index);
        shown->setVisible(index < lines.size());
        if (index >= lines.size()) continue;
        const StatusLine& line = lines.at(index);
        shown->setFullText(screenText(line.text), screenText(line.tip));
        // Alert lines take kAlertRgb in the same six-digit form as the port state colour; other
        // lines clear the style sheet, dropping an earlier alert colour.
        shown->setStyleSheet(line.alert ? QString("color: #%1").arg(kAlertRgb, 6, 16, QChar('0'))
                                        : QString());
    }
}

void DevicePanel::showPatient(bool visible, const std::string& line) {
    lblPatient->setVisible(visible);
    cmdPatient->setVisible(visible);
    // The whole line is also the tooltip, so a line shortened to fit can still be read in full.
    lblPatient->setFullText(screenText(line), screenText(line));
}

void DevicePanel::flashTestButton(bool green) {
    // True paints the button green; false clears the style sheet, giving back the style's own
    // look. The repaint shows the change at once, as in showPortState.
    cmdTestConn->setStyleSheet(green ? "background-color: #00ff00" : "");
    cmdTestConn->repaint();
}

} // namespace calvetor::capture
