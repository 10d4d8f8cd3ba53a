// The program folder: where the INI file, the templates, the logs, the replay
// files and the user guide live. The command line (--home DIR) or the
// environment (CALVETOR_HOME) may name it; else it is the executable's folder
// when that holds CalvetorCapture.ini (a build tree, or a copied site), else
// the user's own folder, $XDG_DATA_HOME/CalvetorCapture (an installed
// program, whose folder is the system's).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace calvetor::capture {

struct CommandLine {
    std::optional<std::string> home; // from --home DIR
    std::string text;                // every other argument, joined by blanks
};

// Throws std::invalid_argument when --home has no folder after it.
CommandLine parseCommandLine(const std::vector<std::string>& arguments);

// What the program folder is chosen from, in the order the sources count.
struct FolderSources {
    std::optional<std::string> home;        // --home DIR
    std::optional<std::string> environment; // CALVETOR_HOME
    std::string executableFolder;           // ends in "/"
    std::optional<std::string> xdgDataHome; // XDG_DATA_HOME
    std::optional<std::string> userHome;    // HOME, else the account's home
};

struct ProgramFolder {
    std::string path;     // absolute, ends in "/"
    bool perUser = false; // the user's own folder, chosen by default
};

ProgramFolder chooseProgramFolder(const FolderSources& sources);

// The sources of this process: `home` and its environment.
FolderSources processFolderSources(const std::optional<std::string>& home);

// The program folder of this process.
std::string resolveProgramFolder(const std::optional<std::string>& home);

// The running executable's folder, ending in "/".
std::string executableFolder();

// Paths of the program's files, all formed from the program folder.
class ProgramPaths {
  public:
    explicit ProgramPaths(std::string folder);

    // Ends in "/".
    const std::string& folder() const { return folder_; }
    std::string file(const std::string& name) const { return folder_ + name; }

    std::string ini() const { return file(kIniName); }
    std::string errorLog() const { return file("CalvetorCapture.err"); }
    std::string traceLog() const { return file("CalvetorCapture.log"); }
    std::string userGuide() const { return file(kUserGuideName); }
    static constexpr const char* kIniName = "CalvetorCapture.ini";
    static constexpr const char* kUserGuideName = "CalvetorCapture-UG.pdf";

  private:
    std::string folder_;
};

// A folder as stored by the program: ending in "/" unless empty.
std::string withTrailingSlash(std::string folder);

} // namespace calvetor::capture
