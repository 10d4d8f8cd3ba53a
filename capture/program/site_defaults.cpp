/*
 * Fills a new program folder from the installed site defaults. fillProgramFolder lists the visible
 * regular files of the defaults folder and rewrites the INI file with its channels off and example
 * folders moved inside the program folder. It creates each file only when absent, and makes the
 * moved channel folders only for an INI file it created. The INI helpers work on text through
 * IniText, each turning one INI text into another.
 */
#include "site_defaults.hpp"

#include "app/files.hpp"
#include "app/text.hpp"
#include "settings/ini_file.hpp"

#include <calvetor/install_layout.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kReadable = 0644;
constexpr const char* kChannels[] = {"1", "2", "3", "4"};

// The site files of a folder: regular files, not hidden ones.
std::vector<std::string> siteFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code failure;
    // An unreadable folder yields no names through the error code instead of throwing.
    for (const auto& entry : fs::directory_iterator(folder, failure)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(failure) && !name.starts_with(".")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The example folder `folder` at its place inside `programFolder`, when it
// is one and the settings can hold that place whole.
std::optional<std::string> movedInside(const std::string& folder,
                                       const std::string& programFolder) {
    if (!folder.starts_with(kExampleFolderRoot)) return std::nullopt;
    // Example: /var/lib/calvetor/ch1/out with program folder /home/u/calvetor/ becomes
    // /home/u/calvetor/ch1/out/.
    const fs::path rest = fs::path(folder.substr(kExampleFolderRoot.size())).lexically_normal();
    // Rejects the root itself and any rest that normalises to a path leaving it, such as ../etc.
    if (rest.empty() || rest.is_absolute() || *rest.begin() == "..") return std::nullopt;
    const fs::path base = fs::path(programFolder).lexically_normal();
    const std::string moved = withTrailingSlash((base / rest).lexically_normal().string());
    // Also rejects a result equal to the program folder, one longer than an INI value may be, or
    // one with a line break that would split its INI line.
    if (moved == withTrailingSlash(base.string()) || moved.size() > IniFile::kMaxValueLength ||
        moved.find_first_of("\r\n") != std::string::npos)
        return std::nullopt;
    return moved;
}

// Makes `folder` and the folders leading to it from `base`, each new one
// with `mode`; false when one cannot be made or is no folder.
bool makeFoldersFrom(const std::string& base, const std::string& folder, mode_t mode) {
    fs::path path(base);
    // Walks only the parts of folder below base, so no folder outside the program folder is made.
    for (const fs::path& part : fs::path(folder).lexically_relative(base)) {
        if (part.empty()) continue; // the trailing "/"
        path /= part;
        if (mkdir(path.c_str(), mode) == 0) {
            if (chmod(path.c_str(), mode) != 0) return false; // past the umask
        } else if (errno != EEXIST || !fs::is_directory(path)) {
            return false;
        }
    }
    return true;
}

mode_t permissionsOf(const std::string& folder) {
    struct stat status {};
    // Falls back to 0700 when the folder cannot be examined.
    return stat(folder.c_str(), &status) == 0 ? status.st_mode & 0777 : 0700;
}

} // namespace

std::string installedDataFolder() {
    const fs::path data = fs::path(executableFolder()) / layout::kDataFolderFromPrograms;
    return withTrailingSlash(data.lexically_normal().string());
}

std::string siteDefaultsFolder(const std::string& dataFolder) {
    return withTrailingSlash(dataFolder) + "site/";
}

std::string withChannelsOff(std::string_view iniText) {
    IniText text(iniText);
    for (const char* channel : kChannels)
        if (text.value(channel, "DeviceActive")) text.set(channel, "DeviceActive", "N");
    return text.text();
}

MovedFolders withExampleFoldersIn(std::string_view iniText, const std::string& programFolder) {
    IniText text(iniText);
    MovedFolders moved;
    for (const char* channel : kChannels)
        for (const char* key : {"DataPath", "InDataPath"}) {
            // Values are trimmed before the check; a missing key counts as empty and is left
            // alone.
            const auto inside =
                movedInside(trim(text.value(channel, key).value_or("")), programFolder);
            if (!inside) continue;
            text.set(channel, key, *inside);
            moved.folders.push_back(*inside);
        }
    moved.iniText = text.text();
    return moved;
}

FillOutcome fillProgramFolder(const std::string& folder, const std::string& defaults) {
    FillOutcome outcome;
    const std::vector<std::string> names = siteFiles(defaults);
    std::error_code failure;
    // When the folder cannot be made, every default file is reported as failed.
    if (!fs::is_directory(folder) &&
        (!fs::create_directories(folder, failure) || chmod(folder.c_str(), 0700) != 0)) {
        outcome.failed = names;
        return outcome;
    }
    const std::string target = withTrailingSlash(fs::absolute(folder).lexically_normal().string());
    for (const std::string& name : names) {
        const auto text = readWholeFile(withTrailingSlash(defaults) + name);
        if (!text) {
            outcome.failed.push_back(name);
            continue;
        }
        const bool isIni = name == ProgramPaths::kIniName;
        const MovedFolders moved =
            isIni ? withExampleFoldersIn(withChannelsOff(*text), target) : MovedFolders{*text, {}};
        switch (
            createFileAtomically(target + name, moved.iniText, isIni ? kOwnerOnly : kReadable)) {
        case NewFile::Created:
            outcome.written.push_back(name);
            // Channel folders are made only with a newly created INI file, using the program
            // folder's own permissions.
            for (const std::string& channelFolder : moved.folders)
                (makeFoldersFrom(target, channelFolder, permissionsOf(target))
                     ? outcome.foldersMade
                     : outcome.foldersFailed)
                    .push_back(channelFolder);
            break;
        case NewFile::Exists:
            break;
        case NewFile::Failed:
            outcome.failed.push_back(name);
            break;
        }
    }
    return outcome;
}

std::string findUserGuide(const ProgramPaths& paths, const std::string& dataFolder) {
    if (fs::is_regular_file(paths.userGuide())) return paths.userGuide();
    const std::string installed = withTrailingSlash(dataFolder) + ProgramPaths::kUserGuideName;
    if (fs::is_regular_file(installed)) return installed;
    return paths.userGuide();
}

} // namespace calvetor::capture
