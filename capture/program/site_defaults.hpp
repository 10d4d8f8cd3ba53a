// The installed defaults of a site: the example INI file and the templates
// in the data folder, from which a user's own program folder is filled on
// the first start, and the user guide beside them.
#pragma once

#include "app/program_folder.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

// The data folder, ending in "/": ../share/calvetor-capture/ from the
// executable's folder, installed or in a build tree.
std::string installedDataFolder();

// The folder of the site defaults in `dataFolder`.
std::string siteDefaultsFolder(const std::string& dataFolder);

// The INI text with the device channels [1] to [4] switched off, so that a
// new program folder opens no port before its user chose one.
std::string withChannelsOff(std::string_view iniText);

struct FillOutcome {
    std::vector<std::string> written; // file names, in name order
    std::vector<std::string> failed;  // file names that could not be written
};

// Gives `folder` (made, mode 0700, when missing) every file of `defaults`
// that it lacks: the INI file with its channels off and readable by the
// user only, the others as they are. A file already there is never
// replaced, also one that appears meanwhile; each file appears whole.
FillOutcome fillProgramFolder(const std::string& folder, const std::string& defaults);

// The user guide to open: the program folder's, else the data folder's,
// else the program folder's path (which the "Unable to open" message names).
std::string findUserGuide(const ProgramPaths& paths, const std::string& dataFolder);

} // namespace calvetor::capture
