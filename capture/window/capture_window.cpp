/*
 * Builds the main capture window: a scroll area with one DevicePanel per channel, above a row of
 * buttons, plus a tray icon when the desktop offers one. The constructor only builds widgets.
 * load() then creates the program and the settings and main controllers, wires each panel and
 * draws, and activate() starts the program once. Every user action passes through guarded(), which
 * reports any exception, redraws all panels from the shared state_ and applies the focus request
 * left there. Closing always goes through closeEvent, which asks the controller unless the session
 * is ending, saves the window size and ends the event loop.
 */
#include "capture_window.hpp"

#include "app/trap.hpp"
#include "channels/channel_services.hpp"
#include "channels/port_problem.hpp"
#include "channels/system_port_directory.hpp"
#include "channels/system_serial_port.hpp"
#include "controllers/delivery_display.hpp"
#include "controllers/patient_choice.hpp"
#include "dialogs.hpp"
#include "output/unread_messages.hpp"
#include "output/web_upload.hpp"
#include "patient_dialog.hpp"
#include "program/site_defaults.hpp"
#include "settings/connection_types.hpp"
#include "settings/dicom_settings.hpp"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSessionManager>
#include <QSettings>
#include <QShowEvent>
#include <QStyle>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <utility>

namespace calvetor::capture {
namespace {

// How long the Test button stays marked after the service accepted a test upload.
constexpr int kTestFlashMilliseconds = 1500;
// The window's size as the user left it, kept in the program folder.
constexpr const char* kWindowSettingsName = "CalvetorCaptureWindow.ini";

// The program's picture with a red warning dot in its lower right corner.
QIcon warningIcon() {
    QIcon icon;
    // One pixmap per common size, so the title bar and the tray each pick a sharp one.
    for (const int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap = captureIcon().pixmap(size, size);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The white outline grows with the icon: 1 pixel at sizes 16 to 24, 2 at 32, 3 at 48, 4 at
        // 64.
        painter.setPen(QPen(Qt::white, std::max(1, size / 16)));
        painter.setBrush(QColor(0xB0, 0x00, 0x00));
        // The dot is half the icon wide and sits one pixel in from the right and bottom: at size
        // 32 it starts at 15 with a width of 16.
        const int dot = size / 2;
        painter.drawEllipse(size - dot - 1, size - dot - 1, dot, dot);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QString versionText() {
    return QString("%1.%2.%3")
        .arg(CALVETOR_VERSION_MAJOR)
        .arg(CALVETOR_VERSION_MINOR)
        .arg(CALVETOR_VERSION_PATCH);
}

// `placed` moved into `area`; its top left corner stays inside when it is
// larger.
QRect keptWithin(QRect placed, const QRect& area) {
    // Right and bottom are clamped first, then left and top, so a rectangle wider than the area
    // ends with its left edge on the area's. For example, left -50 and right 849 in an area 0 to
    // 799 becomes left -100, then left 0.
    placed.moveRight(std::min(placed.right(), area.right()));
    placed.moveBottom(std::min(placed.bottom(), area.bottom()));
    placed.moveLeft(std::max(placed.left(), area.left()));
    placed.moveTop(std::max(placed.top(), area.top()));
    return placed;
}

QStringList portList(const QStringList& extra) {
    QStringList ports;
    // The list is the numbers 1 to 40, then every serial port the system lists in screen form,
    // then the extra ports from the options.
    for (int number = 1; number <= 40; ++number)
        ports << QString::number(number);
    for (const SerialPortEntry& entry : listSerialPorts())
        ports << screenPath(entry.path);
    return ports + extra;
}

} // namespace

// The program's own picture, compiled in, so the window and the tray show it
// whether the program is installed or not.
QIcon captureIcon() {
    QSvgRenderer picture(QString(":/icons/calvetor-capture.svg"));
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        // A new QPixmap holds undefined pixels, so it is cleared before the SVG is drawn over it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        picture.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

CaptureWindow::CaptureWindow(const ProgramPaths& paths, WindowOptions options)
    : QDialog(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      paths_(paths), options_(std::move(options)), prompt_(this),
      connectionTests_(std::make_unique<TaskQueue>()) {
    // Without a port factory from the options, the system's serial ports are used, created with
    // this window's loop_.
    if (!options_.makePort) options_.makePort = systemPortFactory(loop_);
    setWindowTitle(QString::fromStdString(
        WindowCaption(CALVETOR_VERSION_MAJOR, CALVETOR_VERSION_MINOR, CALVETOR_VERSION_PATCH)));
    setWindowIcon(captureIcon());
    auto* layout = new QVBoxLayout(this);
    auto* panels = new QWidget;
    auto* panelColumn = new QVBoxLayout(panels);
    panelColumn->setContentsMargins(0, 0, 0, 0);
    // Every panel gets the same port list, built once here.
    const QStringList ports = portList(options_.extraPorts);
    for (int index = 0; index < kChannelCount; ++index) {
        panels_[static_cast<std::size_t>(index)] = new DevicePanel(index, ports);
        panelColumn->addWidget(panels_[static_cast<std::size_t>(index)]);
    }
    panelColumn->addStretch(1);
    // The buttons stay below the panels' area, whatever the screen's size.
    panelArea_ = new QScrollArea;
    panelArea_->setWidget(panels);
    panelArea_->setWidgetResizable(true);
    panelArea_->setFrameShape(QFrame::NoFrame);
    panelArea_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(panelArea_, 1);
    buildButtons();
}

CaptureWindow::~CaptureWindow() {
    // Queued test uploads call program_->uploads(), so the queue is released before the program is
    // unloaded.
    connectionTests_.reset();
    unload();
}

void CaptureWindow::buildButtons() {
    pbxLogo = new QToolButton;
    pbxLogo->setIcon(captureIcon());
    pbxLogo->setIconSize(QSize(32, 32));
    pbxLogo->setAutoRaise(true);
    pbxLogo->setToolTip(QString("About ") + kProgramTitle);
    cmdSave = new QPushButton("&Save");
    cmdHide = new QPushButton("&Hide");
    cmdExit = new QPushButton("E&xit");
    cmdHelp = new QPushButton("&User Guide");
    auto* row = new QHBoxLayout;
    row->addWidget(pbxLogo);
    row->addStretch(1);
    // No button becomes the default just by taking focus; render() alone chooses the default
    // button.
    for (QPushButton* button : {cmdSave, cmdHide, cmdExit, cmdHelp}) {
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    // layout() is the QVBoxLayout made in the constructor, so the button row sits below the scroll
    // area.
    static_cast<QVBoxLayout*>(layout())->addLayout(row);

    connect(cmdSave, &QPushButton::clicked, this,
            [this] { guarded("cmdSave_Click", [this] { controller_->cmdSave_Click(); }); });
    connect(cmdHide, &QPushButton::clicked, this, [this] { cmdHide_Click(); });
    connect(cmdExit, &QPushButton::clicked, this, [this] { cmdExit_Click(); });
    connect(cmdHelp, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    connect(pbxLogo, &QToolButton::clicked, this, [this] { pbxLogo_Click(); });
}

bool CaptureWindow::load(std::string& fatal) {
    // fatal is cleared so that the caller sees only this load's message.
    fatal.clear();
    program_ = CaptureProgram::Load(
        paths_, {loop_, prompt_, *this, *this, options_.makePort, nullptr}, fatal);
    if (!program_) return false;
    // location records how far the work got for the trapped report: 1 before the controllers, 3
    // before they are made, 5 before the controller loads and the panels are wired, 7 before the
    // tray and ports.
    int location = 1;
    return runTrapped(program_->reporter(), "frmCapture.Load s=", location, [&] {
        std::array<clsCommParams*, kChannelCount> records{};
        for (int index = 0; index < kChannelCount; ++index)
            records[static_cast<std::size_t>(index)] = &program_->record(index);
        location = 3;
        // settings_ must exist before controller_, whose services hold a reference to it.
        settings_ = std::make_unique<SettingsPanelController>(SettingsPanelServices{
            state_, records, program_->channels(), program_->webConnections(), program_->ini(),
            program_->reporter(), prompt_, *this, program_->paths()});
        controller_ = std::make_unique<MainWindowController>(
            MainWindowServices{state_, records, program_->channels(), *settings_,
                               program_->equipment(), program_->switches(), program_->reporter(),
                               prompt_, [this] { program_->DeliverKeptDocuments(); }});
        location = 5;
        controller_->load();
        // Panels are wired only after controller_ exists, because every handler calls into it.
        for (int index = 0; index < kChannelCount; ++index)
            wirePanel(index);
        render();
        location = 7;
        createTray();
        describePorts();
        // Each status change redraws the delivery lines and the tray; unload() removes this
        // callback again.
        program_->status().setOnChanged([this] { showDeliveries(); });
        showDeliveries();
        // true means the size saved by rememberSize is used when one is found.
        fitToScreen(true);
        return true;
    });
}

bool CaptureWindow::activate() {
    // Only the first call reaches the program; later calls return false.
    if (activated_) return false;
    activated_ = true;
    bool portProblem = false;
    guarded("frmCapture.Activate iErr=1", [&] {
        portProblem = program_->Activate();
        controller_->activate();
    });
    // Whether the window shows at start depends on the command line and on whether Activate
    // reported a port problem.
    return ShowWindowAtStart(options_.commandLineText, portProblem);
}

void CaptureWindow::unload() {
    // The callback is removed first, so status changes during Unload do not redraw a window that
    // is going away.
    if (program_) program_->status().setOnChanged({});
    if (tray_) tray_->hide();
    if (program_) guarded("Form.Unload", [this] { program_->Unload(); });
}

void CaptureWindow::createTray() {
    // Without a system tray, tray_ stays null; hideToTray then minimizes instead of hiding.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
    tray_ = new QSystemTrayIcon(captureIcon(), this);
    tray_->setToolTip(kProgramTitle);
    auto* menu = new QMenu(this);
    connect(menu->addAction("Show"), &QAction::triggered, this, [this] { showAsked(); });
    connect(menu->addAction("Exit"), &QAction::triggered, this, [this] { cmdExit_Click(); });
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason why) {
                // Single and double clicks show the window; the context menu handles the other
                // clicks.
                if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                    showAsked();
            });
    tray_->show();
}

void CaptureWindow::showDeliveries() {
    const LocalDateTime now = SystemClock().now();
    const ProgramStatus& status = program_->status();
    for (int index = 0; index < kChannelCount; ++index) {
        const ChannelStatus& channel = status.channel(index);
        panel(index).showDelivery(DeliveryLines(channel, now));
        // The DICOM settings are numbered from 1, so channel index 0 reads channel 1.
        const bool sendsObjects =
            ReadDicomChannelSettings(program_->ini(), static_cast<std::int16_t>(index + 1))
                .sendsObjectsWith(state_.panel(index).destination);
        // The patient line is shown when the channel sends objects to its chosen destination or is
        // waiting for a patient.
        panel(index).showPatient(sendsObjects || channel.awaitingPatient > 0,
                                 PatientLineText(program_->deliveries().channelPatient(index)));
    }
    if (!tray_) return;
    const TrayState shown = TrayStateOf(status.channels(), kProgramTitle);
    // The icon is rebuilt on each change, with the warning dot when TrayStateOf asks for it.
    tray_->setIcon(shown.warning ? warningIcon() : captureIcon());
    tray_->setToolTip(screenText(shown.tooltip));
}

void CaptureWindow::describePorts() {
    const PortDirectory& ports = program_->ports();
    const QIcon present = style()->standardIcon(QStyle::SP_DialogApplyButton);
    for (DevicePanel* shown : panels_) {
        QComboBox* list = shown->cboCommPort;
        for (int item = 0; item < list->count(); ++item) {
            // Each item is turned back into a program path. The item gets a check icon when the
            // port exists, and a tooltip with its device path and whether a device is present.
            const std::string port = programPath(list->itemText(item));
            const std::string device = ports.devicePath(port);
            const bool there = ports.exists(port);
            list->setItemIcon(item, there ? present : QIcon());
            list->setItemData(
                item, screenPath(device) + (there ? " \u2014 present" : " \u2014 no device"),
                Qt::ToolTipRole);
        }
    }
}

void CaptureWindow::openFolder(const std::string& folder) {
    const QString path = screenPath(folder);
    // Only an existing folder is opened; a missing folder, or a desktop that refuses it, gives an
    // error message.
    if (!QFileInfo(path).isDir() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        prompt_.showMessage(UnableToOpenText(folder), titles::kError, MessageIcon::Critical,
                            MessageButtons::Ok);
}

void CaptureWindow::fitToScreen(bool remembered) {
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The title bar and borders the window manager adds: as they are once
    // shown, a title bar's height and thin borders before.
    QMargins frame(geometry().left() - frameGeometry().left(),
                   geometry().top() - frameGeometry().top(),
                   frameGeometry().right() - geometry().right(),
                   frameGeometry().bottom() - geometry().bottom());
    // Before the window is first shown, the frame equals the geometry, so the margins are null and
    // are estimated from the style instead.
    if (frame.isNull()) {
        const int border = style()->pixelMetric(QStyle::PM_MdiSubWindowFrameWidth);
        frame = QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight) + border, border,
                         border);
    }
    // The frame is taken off the available area, so the window's client size plus its frame fits
    // the screen.
    const QRect area = screen->availableGeometry().marginsRemoved(frame);
    const QWidget* panels = panelArea_->widget();
    // The window's hint, with the scroll area's hint swapped for the full hint of the panels
    // inside it, plus room for a vertical scroll bar.
    QSize wanted = sizeHint() - panelArea_->sizeHint() + panels->sizeHint() +
                   QSize(panelArea_->verticalScrollBar()->sizeHint().width(), 0);
    if (remembered) {
        const QSettings kept(screenPath(paths_.file(kWindowSettingsName)), QSettings::IniFormat);
        const QSize size = kept.value("Window/Size").toSize();
        // An invalid or missing saved size keeps the worked-out size.
        if (size.isValid()) wanted = size;
    } else {
        // When refitting, the window never gets narrower than it is now; only its height follows
        // the panels.
        wanted = wanted.expandedTo({width(), 0});
    }
    // The size is capped by the area, but kept at least at the minimum hint as far as the area
    // allows. A wanted 1200x900 on a 1000x700 area gives 1000x700.
    resize(wanted.boundedTo(area.size()).expandedTo(minimumSizeHint().boundedTo(area.size())));
    QRect placed(QPoint(), size());
    // A visible window stays centred where it is; a hidden one is centred on the screen.
    placed.moveCenter(isVisible() ? geometry().center() : area.center());
    placed = keptWithin(placed, area);
    move(placed.topLeft() - QPoint(frame.left(), frame.top())); // move() places the frame
}

void CaptureWindow::rememberSize() const {
    QSettings kept(screenPath(paths_.file(kWindowSettingsName)), QSettings::IniFormat);
    // This is the size that fitToScreen(true) reads back at load and at the first show.
    kept.setValue("Window/Size", size());
}

void CaptureWindow::hideToTray() {
    rememberSize();
    // The window is hidden only when a visible tray icon can bring it back; otherwise it is
    // minimized.
    if (tray_ && tray_->isVisible())
        hide();
    else
        showMinimized();
}

// The window comes back by itself while the user may be typing for the EMR:
// no button takes Enter until the user acts in the window.
void CaptureWindow::ShowAppWindow() {
    // A window already shown normally is left alone, and unasked_ stays as it is.
    if (!isHidden() && !isMinimized()) return;
    unasked_ = true;
    render();
    bringForward();
}

void CaptureWindow::showAsked() {
    // The user asked for the window, so render() may make Save or Hide the default button again.
    unasked_ = false;
    render();
    bringForward();
}

void CaptureWindow::bringForward() {
    // showNormal also undoes a minimize, which hideToTray may have done.
    showNormal();
    raise();
    activateWindow();
}

void CaptureWindow::endSession() {
    // With ending_ set, closeEvent accepts without asking the controller.
    ending_ = true;
    QCoreApplication::exit(0);
}

void CaptureWindow::showProgress(int channelIndex, int value) {
    panel(channelIndex).showProgress(value);
}

void CaptureWindow::showPortState(int channelIndex, const PortStateLabel& label) {
    std::string device;
    PortAccess access;
    if (program_) {
        device = program_->ports().devicePath(program_->record(channelIndex).CommPort());
        // The open problem is looked up only for the not-connected state; other states get an
        // empty PortAccess.
        if (label.state == port_states::kNotConnected)
            access = program_->channels().channel(channelIndex).port().openProblem();
    }
    panel(channelIndex).showPortState(label, PortStateDisplayOf(label, device, access));
}

void CaptureWindow::enableGetData(int channelIndex, bool enabled) {
    // The state keeps the flag too, so a later render() keeps the button as set here.
    state_.panel(channelIndex).getDataEnabled = enabled;
    panel(channelIndex).cmdGetData->setEnabled(enabled);
}

std::optional<std::string> CaptureWindow::frmSetup(const std::string& folder) {
    return chooseFolder(this, folder);
}

void CaptureWindow::centreOnWindow(QDialog& dialog) const {
    dialog.adjustSize();
    // The dialog's frame size is centred on this window's frame and kept on this window's screen.
    QRect placed(QPoint(), dialog.frameGeometry().size());
    placed.moveCenter(frameGeometry().center());
    if (const QScreen* shown = screen()) {
        placed = keptWithin(placed, shown->availableGeometry());
    }
    dialog.move(placed.topLeft());
}

void CaptureWindow::frmConfig(const std::string& caption, frmConfigLogic& logic) {
    ConfigDialog dialog(caption, logic, this);
    centreOnWindow(dialog);
    dialog.exec();
}

void CaptureWindow::wirePanel(int index) {
    DevicePanel* shown = &panel(index);
    const std::string number = std::to_string(index);
    // index, shown and number are captured by value because wirePanel returns long before the
    // signals fire. The inner [&] lambdas are safe because guarded runs them at once.
    connect(shown->lstEquip, &QComboBox::activated, this, [=, this](int item) {
        guarded("lstEquip_Click(" + number + ")", [&] {
            controller_->lstEquip_Click(index, shown->lstEquip->itemText(item).toStdString());
        });
    });
    connect(shown->cboCommPort, &QComboBox::activated, this, [=, this](int item) {
        guarded("cboCommPort_Click Index=" + number, [&] {
            controller_->cboCommPort_Click(index, programPath(shown->cboCommPort->itemText(item)));
        });
    });
    connect(shown->chkActive, &QCheckBox::clicked, this, [=, this](bool checked) {
        guarded("chkActive_Click(" + number + ")",
                [&] { controller_->chkActive_Click(index, checked); });
    });
    connect(shown->cmdResetComm, &QPushButton::clicked, this, [=, this] {
        guarded("cmdResetComm_Click(" + number + ")",
                [&] { controller_->cmdResetComm_Click(index); });
    });
    connect(shown->cmdOpenUp, &QToolButton::clicked, this, [=, this] {
        guarded("cmdOpenUp_Click(" + number + ")", [&] { controller_->cmdOpenUp_Click(index); });
    });
    connect(shown->actOpenOutput, &QAction::triggered, this, [=, this] {
        const PanelState& state = state_.panel(index);
        // With a local-file destination, the typed output path is opened; with any other
        // destination, the program folder is opened.
        openFolder(state.destination == kLocalFile ? state.outputText : program_->paths().folder());
    });
    connect(shown->actOpenUnsent, &QAction::triggered, this,
            [this] { openFolder(program_->paths().file("Unsent/")); });
    connect(shown->actOpenUnread, &QAction::triggered, this,
            [this] { openFolder(program_->paths().file(kUnreadFolder)); });
    connect(shown->cmdPatient, &QPushButton::clicked, this, [=, this] {
        guarded("cmdPatient_Click(" + number + ")", [&] { choosePatient(index); });
    });
    connect(shown->cmdGetData, &QPushButton::clicked, this, [=, this] {
        guarded("cmdGetData_Click(" + number + ")",
                [&] { program_->channels().channel(index).cmdGetData_Click(); });
    });
    connect(shown->cmdTestConn, &QPushButton::clicked, this, [=, this] {
        guarded("cmdTestConn_Click(" + number + ")", [&] { cmdTestConn_Click(index); });
    });
    connect(shown->cboOutDest, &QComboBox::activated, this, [=, this](int item) {
        // Choosing the destination that is already set does nothing.
        if (item == state_.panel(index).destination) return;
        guarded("cboOutDest_Click(" + number + ")",
                [&] { controller_->cboOutDest_Click(index, item); });
    });
    connect(shown->chkUniqueFName, &QCheckBox::clicked, this, [=, this](bool checked) {
        guarded("chkUniqueFName_Click(" + number + ")",
                [&] { settings_->chkUniqueFName_Click(index, checked); });
    });
    connect(shown->cmdBrowseOut, &QPushButton::clicked, this, [=, this] {
        guarded("cmdBrowseOut_Click(" + number + ")",
                [&] { settings_->cmdBrowseOut_Click(index); });
    });
    connect(shown->cmdBrowseIn, &QPushButton::clicked, this, [=, this] {
        guarded("cmdBrowseIn_Click(" + number + ")", [&] { settings_->cmdBrowseIn_Click(index); });
    });
    // A box is validated when the user leaves it after typing in it.
    connect(shown->txtOutputFilePath, &QLineEdit::textEdited, this, [=, this](const QString& text) {
        // editingFinished also fires when focus leaves an untouched box; this flag limits
        // validation to boxes that were typed in.
        at(outputEdited_, index) = true;
        guarded("txtOutputFilePath_Change(" + number + ")",
                [&] { settings_->txtOutputFilePath_Change(index, programPath(text)); });
    });
    connect(shown->txtOutputFilePath, &QLineEdit::editingFinished, this, [=, this] {
        // The flag is reset as it is read, so one edit leads to at most one validation.
        if (!std::exchange(at(outputEdited_, index), false)) return;
        guarded("txtOutputFilePath_Validate(" + number + ")", [&] {
            if (!settings_->txtOutputFilePath_Validate(index))
                state_.requestFocus(index, PanelControl::OutputPath);
        });
    });
    connect(shown->txtInputFilePath, &QLineEdit::textEdited, this, [=, this](const QString& text) {
        at(inputEdited_, index) = true;
        guarded("txtInputFilePath_Change(" + number + ")",
                [&] { settings_->txtInputFilePath_Change(index, programPath(text)); });
    });
    connect(shown->txtInputFilePath, &QLineEdit::editingFinished, this, [=, this] {
        if (!std::exchange(at(inputEdited_, index), false)) return;
        guarded("txtInputFilePath_Validate(" + number + ")", [&] {
            if (!settings_->txtInputFilePath_Validate(index))
                state_.requestFocus(index, PanelControl::InputPath);
        });
    });
}

void CaptureWindow::guarded(const std::string& procedure, const std::function<void()>& work) {
    // Any action in the window counts as the user acting, which lets a default button take Enter
    // again.
    unasked_ = false;
    try {
        work();
    } catch (...) {
        // Exceptions stop here: they are reported and the window goes on.
        if (program_) program_->reporter().ReportError(procedure, true);
    }
    // Before load has made controller_, nothing is redrawn.
    if (controller_) {
        render();
        applyFocus();
    }
}

void CaptureWindow::render() {
    for (int index = 0; index < kChannelCount; ++index)
        panel(index).render(state_.panels[static_cast<std::size_t>(index)]);
    cmdSave->setEnabled(state_.saveEnabled);
    // Save is the default while it is enabled, otherwise Hide is; there is none while the window
    // came back by itself.
    cmdSave->setDefault(state_.saveEnabled && !unasked_);
    cmdHide->setDefault(!state_.saveEnabled && !unasked_);
    // shownExpanded_ remembers the last expanded panel drawn (negative for none), so the window is
    // refitted only when that changes.
    if (shownExpanded_ != state_.expanded) {
        shownExpanded_ = state_.expanded;
        fitToScreen(false);
        if (shownExpanded_ >= 0) panelArea_->ensureWidgetVisible(&panel(shownExpanded_));
    }
}

void CaptureWindow::applyFocus() {
    // Each focus request is taken out of the state, so it is applied once.
    const FocusRequest focus = std::exchange(state_.focus, {});
    if (focus.control == PanelControl::Save) {
        if (cmdSave->isVisible() && cmdSave->isEnabled()) cmdSave->setFocus();
        return;
    }
    // A negative channel means no panel control asked for focus.
    if (focus.channel < 0) return;
    DevicePanel& shown = panel(focus.channel);
    switch (focus.control) {
    case PanelControl::OutputPath:
        shown.txtOutputFilePath->setFocus();
        shown.txtOutputFilePath->selectAll();
        break;
    case PanelControl::InputPath:
        shown.txtInputFilePath->setFocus();
        shown.txtInputFilePath->selectAll();
        break;
    case PanelControl::CommPort:
        shown.cboCommPort->setFocus();
        break;
    default:
        break;
    }
}

// The upload may wait for the service; it runs beside the loop and the
// button turns green for a moment when the service accepted the document.
void CaptureWindow::choosePatient(int index) {
    DeliveryService& deliveries = program_->deliveries();
    PatientDialog dialog(index, PatientLineText(deliveries.channelPatient(index)), this);
    // The choices may arrive after the dialog has closed; the QPointer is then null and they are
    // dropped.
    const QPointer<PatientDialog> open(&dialog);
    program_->patientChoices().ask(index, [open](PatientChoices choices) {
        if (open) open->showChoices(std::move(choices));
    });
    if (dialog.exec() != QDialog::Accepted) return;
    // Clearing removes the channel's patient and sends nothing.
    if (dialog.outcome() == PatientDialog::Outcome::Cleared) {
        deliveries.setChannelPatient(index, std::nullopt);
        return;
    }
    // The patient is set first, so the send that follows uses it.
    deliveries.setChannelPatient(index, dialog.decision().patient);
    deliveries.SendWithPatient(index, dialog.decision().send);
}

void CaptureWindow::cmdTestConn_Click(int index) {
    std::optional<UploadJob> job =
        program_->uploads().TestUploadJob(program_->record(index), program_->webConnections());
    // Without a test job, nothing happens and the button stays enabled.
    if (!job) return;
    DevicePanel* shown = &panel(index);
    shown->cmdTestConn->setEnabled(false);
    // The job is moved into the task, which runs in connectionTests_ beside the event loop.
    connectionTests_->push([this, shown, job = std::move(*job)] {
        const bool accepted = program_->uploads().RunTestUpload(job);
        // The result goes back to the window's thread through a queued call, so widgets are only
        // touched there.
        QMetaObject::invokeMethod(
            this,
            [this, shown, accepted] {
                render();
                if (!accepted) return;
                shown->flashTestButton(true);
                // The timer's context is the panel, so the timer is dropped if the panel is
                // destroyed first.
                QTimer::singleShot(kTestFlashMilliseconds, shown,
                                   [shown] { shown->flashTestButton(false); });
            },
            Qt::QueuedConnection);
    });
}

void CaptureWindow::cmdHide_Click() {
    bool hideWindow = false;
    guarded("cmdHide_Click", [&] { hideWindow = controller_->cmdHide_Click(); });
    // hideToTray runs outside guarded, only once the controller has agreed.
    if (hideWindow) hideToTray();
}

void CaptureWindow::cmdExit_Click() {
    bool exit = false;
    guarded("cmdExit_Click", [&] { exit = controller_->cmdExit_Click(); });
    if (exit) requestClose(UnloadMode::Program);
}

void CaptureWindow::requestClose(UnloadMode mode) {
    // close() delivers closeEvent at once, so the mode is seen there. It is then reset, so a close
    // from the title bar counts as UserClose.
    closeMode_ = mode;
    close();
    closeMode_ = UnloadMode::UserClose;
}

void CaptureWindow::closeEvent(QCloseEvent* event) {
    // At the end of the session, the window closes without asking the controller.
    bool unload = ending_;
    if (!unload)
        guarded("Form_QueryUnload", [&] { unload = controller_->Form_QueryUnload(closeMode_); });
    if (!unload) {
        // An ignored event keeps the window open.
        event->ignore();
        return;
    }
    event->accept();
    rememberSize();
    ending_ = true;
    QCoreApplication::exit(0);
}

// The window never stays maximized.
// Shown for the first time, the panels have the sizes the style draws them
// in, which the size worked out at load could not know: the window would
// come up narrower than its panels.
void CaptureWindow::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // std::exchange makes this run on the first show only.
    if (!std::exchange(shownOnce_, true)) fitToScreen(true);
}

void CaptureWindow::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMaximized())
        QTimer::singleShot(0, this, [this] { showNormal(); });
}

void CaptureWindow::cmdHelp_Click() {
    const std::string guide = findUserGuide(paths_, installedDataFolder());
    const QString path = screenPath(guide);
    // The guide must exist as a file; otherwise, or when the desktop refuses it, an error message
    // is shown.
    if (!QFileInfo(path).isFile() || !QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        prompt_.showMessage(UnableToOpenText(guide), titles::kError, MessageIcon::Critical,
                            MessageButtons::Ok);
}

void CaptureWindow::pbxLogo_Click() {
    const ProgramPaths& paths = program_->paths();
    // The About box shows the built-in version and the program's folder and log paths.
    AboutBox about(versionText(),
                   {"Program folder: " + screenPath(paths.folder()),
                    "Error log: " + screenPath(paths.errorLog()),
                    "Trace log: " + screenPath(paths.traceLog())},
                   this);
    centreOnWindow(about);
    about.exec();
}

} // namespace calvetor::capture
