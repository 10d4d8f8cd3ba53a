/*
 * Works out the program folder from a fixed order of sources and parses the command line that may
 * name it. processFolderSources gathers this process's sources, and chooseProgramFolder picks
 * among them. The only disk access in that choice is a check for the INI file in the executable's
 * folder. resolveProgramFolder joins the two steps, and every folder handed out passes through
 * withTrailingSlash, so callers can append file names directly.
 */
#include "program_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

namespace calvetor::capture {
namespace {

// Relative folders are resolved from the current working folder; lexically_normal drops "." and
// ".." steps without touching the disk, so with /home/u as working folder "data/../x" becomes
// "/home/u/x/".
std::string absoluteFolder(const std::string& folder) {
    return withTrailingSlash(std::filesystem::absolute(folder).lexically_normal().string());
}

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    if (value == nullptr || *value == '\0') return std::nullopt;
    return value;
}

std::optional<std::string> accountHome() {
    if (auto home = environmentValue("HOME")) return home;
    // Without HOME, the home recorded in the account database for the real user is used.
    const struct passwd* account = getpwuid(getuid());
    if (account == nullptr || account->pw_dir == nullptr || *account->pw_dir == '\0')
        return std::nullopt;
    return account->pw_dir;
}

// The XDG rules: XDG_DATA_HOME counts only when absolute, else ~/.local/share.
std::optional<std::string> userDataFolder(const FolderSources& sources) {
    if (sources.xdgDataHome && sources.xdgDataHome->starts_with('/'))
        return withTrailingSlash(*sources.xdgDataHome);
    if (sources.userHome && sources.userHome->starts_with('/'))
        return withTrailingSlash(*sources.userHome) + ".local/share/";
    return std::nullopt;
}

} // namespace

std::string executableFolder() {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    // When the link cannot be read, the current working folder is used instead.
    if (failure) return absoluteFolder(".");
    return withTrailingSlash(self.parent_path().string());
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--home") {
            // A later --home replaces an earlier one, and every other argument joins `text`, so
            // {"--home", "/x", "a", "b"} gives home "/x" and text "a b".
            if (i + 1 == arguments.size()) throw std::invalid_argument("--home needs a folder");
            line.home = arguments[++i];
            continue;
        }
        if (!line.text.empty()) line.text += ' ';
        line.text += arguments[i];
    }
    return line;
}

ProgramFolder chooseProgramFolder(const FolderSources& sources) {
    // An empty --home or CALVETOR_HOME is skipped, as if not given.
    if (sources.home && !sources.home->empty()) return {absoluteFolder(*sources.home)};
    if (sources.environment && !sources.environment->empty())
        return {absoluteFolder(*sources.environment)};
    const std::string own = withTrailingSlash(sources.executableFolder);
    // std::filesystem::exists throws filesystem_error when the check itself fails, not only when
    // the file is absent.
    if (std::filesystem::exists(own + ProgramPaths::kIniName)) return {own};
    if (const auto data = userDataFolder(sources)) return {*data + "CalvetorCapture/", true};
    return {own};
}

FolderSources processFolderSources(const std::optional<std::string>& home) {
    return {home, environmentValue("CALVETOR_HOME"), executableFolder(),
            environmentValue("XDG_DATA_HOME"), accountHome()};
}

std::string resolveProgramFolder(const std::optional<std::string>& home) {
    return chooseProgramFolder(processFolderSources(home)).path;
}

ProgramPaths::ProgramPaths(std::string folder) : folder_(withTrailingSlash(std::move(folder))) {}

std::string withTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace calvetor::capture
