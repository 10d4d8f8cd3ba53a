#include "program_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace calvetor::capture {
namespace {

std::string absoluteFolder(const std::string& folder) {
    return withTrailingSlash(std::filesystem::absolute(folder).lexically_normal().string());
}

std::string executableFolder() {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return absoluteFolder(".");
    return withTrailingSlash(self.parent_path().string());
}

} // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--home") {
            if (i + 1 == arguments.size()) throw std::invalid_argument("--home needs a folder");
            line.home = arguments[++i];
            continue;
        }
        if (!line.text.empty()) line.text += ' ';
        line.text += arguments[i];
    }
    return line;
}

std::string resolveProgramFolder(const std::optional<std::string>& home) {
    if (home && !home->empty()) return absoluteFolder(*home);
    const char* environment = std::getenv("CALVETOR_HOME");
    if (environment != nullptr && *environment != '\0') return absoluteFolder(environment);
    return executableFolder();
}

ProgramPaths::ProgramPaths(std::string folder) : folder_(withTrailingSlash(std::move(folder))) {}

std::string withTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder += '/';
    return folder;
}

} // namespace calvetor::capture
