#include "site_defaults.hpp"

#include "app/files.hpp"
#include "settings/ini_file.hpp"

#include <calvetor/install_layout.hpp>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;

constexpr mode_t kOwnerOnly = 0600;
constexpr mode_t kReadable = 0644;

// The site files of a folder: regular files, not hidden ones.
std::vector<std::string> siteFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code failure;
    for (const auto& entry : fs::directory_iterator(folder, failure)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(failure) && !name.starts_with(".")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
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
    for (const char* channel : {"1", "2", "3", "4"})
        if (text.value(channel, "DeviceActive")) text.set(channel, "DeviceActive", "N");
    return text.text();
}

FillOutcome fillProgramFolder(const std::string& folder, const std::string& defaults) {
    FillOutcome outcome;
    const std::vector<std::string> names = siteFiles(defaults);
    std::error_code failure;
    if (!fs::is_directory(folder) &&
        (!fs::create_directories(folder, failure) || chmod(folder.c_str(), 0700) != 0)) {
        outcome.failed = names;
        return outcome;
    }
    const std::string target = withTrailingSlash(folder);
    for (const std::string& name : names) {
        const auto text = readWholeFile(withTrailingSlash(defaults) + name);
        if (!text) {
            outcome.failed.push_back(name);
            continue;
        }
        const bool isIni = name == ProgramPaths::kIniName;
        switch (createFileAtomically(target + name, isIni ? withChannelsOff(*text) : *text,
                                     isIni ? kOwnerOnly : kReadable)) {
        case NewFile::Created:
            outcome.written.push_back(name);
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
