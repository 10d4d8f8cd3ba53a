// CalvetorCapture: the capture program's window. Any command-line text
// besides --home DIR starts it in the tray.
#include "app/single_instance.hpp"
#include "capture_window.hpp"
#include "instance_beacon.hpp"
#include "program/site_defaults.hpp"
#include "qt/stop_signals.hpp"

#include <QApplication>
#include <QMessageBox>
#include <QSessionManager>

#include <filesystem>
#include <iostream>

namespace {

using namespace calvetor::capture;

void showFatal(const std::string& text, const char* title) {
    QMessageBox box(QMessageBox::Critical, screenText(title), screenText(text), QMessageBox::Ok);
    box.exec();
}

} // namespace

int main(int argc, char** argv) {
    StopSignals stopSignals;
    QApplication application(argc, argv);
    QApplication::setApplicationName(kProgramTitle);
    QApplication::setQuitOnLastWindowClosed(false);

    CommandLine commandLine;
    try {
        std::vector<std::string> arguments;
        for (const QString& argument : QApplication::arguments().mid(1))
            arguments.push_back(argument.toStdString());
        commandLine = parseCommandLine(arguments);
    } catch (const std::invalid_argument& problem) {
        std::cerr << "CalvetorCapture: " << problem.what() << "\n"
                  << "usage: CalvetorCapture [--home DIR] [any text: start in the tray]\n";
        return 2;
    }

    const SingleInstance instance;
    if (!instance.isFirst()) {
        InstanceBeacon::call();
        showFatal(alreadyRunningText(), titles::kError);
        return 1;
    }

    const ProgramFolder folder = chooseProgramFolder(processFolderSources(commandLine.home));
    const ProgramPaths paths(folder.path);
    // A new user of an installed program starts from the site defaults, as
    // an installer would have set them up; a folder named on purpose must
    // already hold its settings.
    if (folder.perUser && !std::filesystem::exists(paths.ini())) {
        const FillOutcome filled =
            fillProgramFolder(folder.path, siteDefaultsFolder(installedDataFolder()));
        for (const std::string& name : filled.failed)
            std::cerr << "CalvetorCapture: cannot write " << paths.file(name) << "\n";
        // The panel offers a missing folder again when its channel is set up.
        for (const std::string& missing : filled.foldersFailed)
            std::cerr << "CalvetorCapture: cannot make the folder " << missing << "\n";
    }
    CaptureWindow window(paths, {commandLine.text, {}, {}});
    std::string fatal;
    if (!window.load(fatal)) {
        if (!fatal.empty()) showFatal(fatal, titles::kFatalError);
        window.prompt().drain();
        return 1;
    }
    const InstanceBeacon beacon([&window] { window.bringForward(); });
    stopSignals.watch([&window] { window.endSession(); });
    // Logging out or shutting down ends the program without questions.
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &window,
                     [&window](QSessionManager&) { window.endSession(); });

    if (window.activate())
        window.show();
    else
        window.hideToTray();
    const int status = QApplication::exec();
    window.unload();
    return status;
}
