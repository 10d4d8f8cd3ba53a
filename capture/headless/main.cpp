// calvetor-captured: the capture program without a window, for a service
// beside the instruments. Messages go to standard error; SIGTERM or SIGINT
// stop it cleanly.
#include "app/single_instance.hpp"
#include "channels/system_port_directory.hpp"
#include "channels/system_serial_port.hpp"
#include "console_front_end.hpp"
#include "program/capture_program.hpp"
#include "program/site_defaults.hpp"
#include "qt/qt_event_loop.hpp"
#include "qt/stop_signals.hpp"
#include "settings_check.hpp"
#include "status_report.hpp"

#include <QCoreApplication>

#include <filesystem>
#include <iostream>

namespace {

using namespace calvetor::capture;

const char* const kUsage =
    "usage: calvetor-captured [--home DIR] [--check | --fill-home | --status]\n"
    "       calvetor-captured --list-ports\n"
    "Serves the device channels of the program folder's CalvetorCapture.ini (DIR, else\n"
    "CALVETOR_HOME, else the program's own folder when it holds the file, else\n"
    "$XDG_DATA_HOME/CalvetorCapture) until SIGTERM or SIGINT.\n"
    "--check prints what each channel would use and exits 0 when every active channel\n"
    "can capture and deliver, 1 otherwise. --fill-home gives the program folder the\n"
    "installed site defaults it lacks (channels off) when it has no CalvetorCapture.ini.\n"
    "--status prints the status of the program serving the folder and exits 0 when\n"
    "every active channel is connected, no document has waited 10 minutes and no DICOM\n"
    "objects wait for a patient, 1 otherwise, 2 when no program serves the folder.\n"
    "--list-ports prints the serial devices present.\n";

// Exit codes; 2 means a bad command line.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

struct Options {
    CommandLine commandLine;
    bool check = false;
    bool fillHome = false;
    bool listPorts = false;
    bool status = false;
};

// The four mode flags are recognized wherever they stand. Everything else goes to
// parseCommandLine, and any text it leaves unclaimed is an unknown argument.
Options parseOptions(int argc, char** argv) {
    std::vector<std::string> rest;
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--check")
            options.check = true;
        else if (argument == "--fill-home")
            options.fillHome = true;
        else if (argument == "--list-ports")
            options.listPorts = true;
        else if (argument == "--status")
            options.status = true;
        else
            rest.push_back(argument);
    }
    options.commandLine = parseCommandLine(rest);
    if (!options.commandLine.text.empty())
        throw std::invalid_argument("unknown argument " + options.commandLine.text);
    // The flags add as 0 or 1, so any two of these three are refused. --list-ports combines freely
    // and wins in main.
    if (options.check + options.fillHome + options.status > 1)
        throw std::invalid_argument("--check, --fill-home and --status exclude each other");
    return options;
}

// The engine on Qt's loop, its messages on standard error. A start that
// must end leaves `program` empty and has said why.
struct ConsoleProgram {
    // QCoreApplication keeps argc by reference, which is why argc is passed by reference down to
    // here. Members are built in declaration order, so the loop and console exist before frontEnd
    // borrows them. A failed load with an empty fatal text prints nothing more here.
    ConsoleProgram(const ProgramPaths& paths, int& argc, char** argv)
        : application(argc, argv),
          console(std::cerr), frontEnd{loop, console, console, console, systemPortFactory(loop)} {
        std::string fatal;
        program = CaptureProgram::Load(paths, frontEnd, fatal);
        if (!program && !fatal.empty())
            console.showMessage(fatal, titles::kFatalError, MessageIcon::Critical,
                                MessageButtons::Ok);
    }

    QCoreApplication application;
    QtEventLoop loop;
    ConsoleFrontEnd console;
    const FrontEnd frontEnd;
    std::unique_ptr<CaptureProgram> program;
};

int serve(const ProgramPaths& paths, int& argc, char** argv) {
    // One instance per program folder: a machine may serve several.
    const SingleInstance instance(LockFilePath{paths.file(kLockFileName)});
    // The lock file lives in the program folder, so only a second instance for the same folder is
    // turned away.
    if (!instance.isFirst()) {
        std::cerr << alreadyRunningText() << std::endl;
        return kExitFailed;
    }
    // Blocked before the engine starts its delivery threads, which inherit
    // the mask.
    StopSignals stopSignals;
    ConsoleProgram console(paths, argc, argv);
    if (!console.program) return kExitFailed;
    // quit makes exec below return; the watch starts only after the program has loaded.
    stopSignals.watch([] { QCoreApplication::quit(); });
    // Unload runs after the loop returns, so a stop by signal still unloads the program before
    // exit.
    console.program->Activate();
    std::cerr << "calvetor-captured: serving the channels of " << paths.ini() << std::endl;
    QCoreApplication::exec();
    console.program->Unload();
    std::cerr << "calvetor-captured: stopped" << std::endl;
    return kExitOk;
}

int check(const ProgramPaths& paths, int& argc, char** argv) {
    // Loads the program but never activates it.
    const ConsoleProgram console(paths, argc, argv);
    if (!console.program) return kExitFailed;
    return CheckChannels(*console.program, std::cout) ? kExitOk : kExitFailed;
}

// A service's first start: its state folder gets the site defaults, so the
// administrator edits one file; settings already there are left alone.
int fillHome(const ProgramPaths& paths) {
    // A folder that already has its ini is left untouched and counts as success.
    if (std::filesystem::exists(paths.ini())) return kExitOk;
    const std::string defaults = siteDefaultsFolder(installedDataFolder());
    if (!std::filesystem::exists(defaults + ProgramPaths::kIniName)) {
        std::cerr << "calvetor-captured: no site defaults in " << defaults << std::endl;
        return kExitFailed;
    }
    const FillOutcome outcome = fillProgramFolder(paths.folder(), defaults);
    for (const std::string& name : outcome.written)
        std::cerr << "calvetor-captured: wrote " << paths.file(name) << std::endl;
    for (const std::string& name : outcome.failed)
        std::cerr << "calvetor-captured: cannot write " << paths.file(name) << std::endl;
    for (const std::string& folder : outcome.foldersMade)
        std::cerr << "calvetor-captured: made " << folder << std::endl;
    for (const std::string& folder : outcome.foldersFailed)
        std::cerr << "calvetor-captured: cannot make the folder " << folder << std::endl;
    // Success needs the ini to exist afterwards, with no file or folder failure.
    return std::filesystem::exists(paths.ini()) && outcome.failed.empty() &&
                   outcome.foldersFailed.empty()
               ? kExitOk
               : kExitFailed;
}

} // namespace

// --list-ports needs no program folder, so it is handled first. --fill-home and --status work on
// the folder without loading the program; otherwise the program is loaded for --check or to serve.
int main(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::invalid_argument& problem) {
        std::cerr << "calvetor-captured: " << problem.what() << "\n" << kUsage;
        return kExitUsage;
    }
    if (options.listPorts) {
        std::cout << portListText(listSerialPorts());
        return kExitOk;
    }
    const ProgramPaths paths(resolveProgramFolder(options.commandLine.home));
    if (options.fillHome) return fillHome(paths);
    // The status is judged against the system clock's present time.
    if (options.status)
        return PrintStatus(paths.folder(), calvetor::SystemClock().now(), std::cout);
    return options.check ? check(paths, argc, argv) : serve(paths, argc, argv);
}
