// The program folder: where the INI file, the templates, the logs, the replay
// files and the user guide live. It is the executable's folder unless the
// command line (--home DIR) or the environment (CALVETOR_HOME) names another.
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

// The program folder as an absolute path ending in "/": the --home folder,
// else CALVETOR_HOME, else the folder of the running executable.
std::string resolveProgramFolder(const std::optional<std::string>& home);

// Paths of the program's files, all formed from the program folder.
class ProgramPaths {
  public:
    explicit ProgramPaths(std::string folder);

    // Ends in "/".
    const std::string& folder() const { return folder_; }
    std::string file(const std::string& name) const { return folder_ + name; }

    std::string ini() const { return file("CalvetorCapture.ini"); }
    std::string errorLog() const { return file("CalvetorCapture.err"); }
    std::string traceLog() const { return file("CalvetorCapture.log"); }
    std::string userGuide() const { return file("CalvetorCapture-UG.pdf"); }

  private:
    std::string folder_;
};

// A folder as stored by the program: ending in "/" unless empty.
std::string withTrailingSlash(std::string folder);

} // namespace calvetor::capture
