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

// Where the example settings keep the channels' output and input folders.
// A new program folder gets them inside itself instead, so that the first
// measurement has somewhere to go without the installer making system
// folders.
inline constexpr std::string_view kExampleFolderRoot = "/var/lib/calvetor/";

struct MovedFolders {
    std::string iniText;
    std::vector<std::string> folders; // the new folders, in INI order
};

// The INI text with every channel folder (DataPath, InDataPath of [1] to
// [4]) under kExampleFolderRoot moved to the same place under
// `programFolder` (absolute, ending in "/"). Other folders, and a place the
// settings could not hold whole (a value too long or breaking its line, or
// one leading out of the program folder), stay as they are.
MovedFolders withExampleFoldersIn(std::string_view iniText, const std::string& programFolder);

struct FillOutcome {
    std::vector<std::string> written;       // file names, in name order
    std::vector<std::string> failed;        // file names that could not be written
    std::vector<std::string> foldersMade;   // channel folders made for the new INI file
    std::vector<std::string> foldersFailed; // channel folders that could not be made
};

// Gives `folder` (made, mode 0700, when missing) every file of `defaults`
// that it lacks: the INI file with its channels off, its example folders
// moved inside `folder` and readable by the user only, the others as they
// are. A file already there is never replaced, also one that appears
// meanwhile; each file appears whole. Only a newly written INI file has its
// channel folders made, with the program folder's own permissions: an
// EMR's account that may enter the program folder may read them, nobody
// else.
FillOutcome fillProgramFolder(const std::string& folder, const std::string& defaults);

// The user guide to open: the program folder's, else the data folder's,
// else the program folder's path (which the "Unable to open" message names).
std::string findUserGuide(const ProgramPaths& paths, const std::string& dataFolder);

} // namespace calvetor::capture
