/*
 * Filesystem helpers for tests. TempFolder makes a uniquely named folder and removes it, with
 * everything in it, on destruction. The free functions read, write and list files, and throw only
 * when a folder cannot be created or a file cannot be written.
 */
#include "test_support.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace calvetor::capture::testing {

TempFolder::TempFolder() : TempFolder(std::filesystem::temp_directory_path()) {}

TempFolder::TempFolder(const std::string& under) {
    std::string pattern = (std::filesystem::path(under) / "calvetor-capture-XXXXXX");
    // mkdtemp replaces the XXXXXX in place in the writable buffer, so `pattern` becomes the
    // created folder's name.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot create a folder");
    path_ = pattern + "/";
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::string memoryFolder() {
    std::error_code ignored;
    return access("/dev/shm", W_OK) == 0 && std::filesystem::is_directory("/dev/shm", ignored)
               ? "/dev/shm"
               : std::filesystem::temp_directory_path().string();
}

std::string readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened yields an empty string rather than an error.
    text << file.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << text;
    if (!file) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> fileNamesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code missing;
    // With the error_code form, a missing folder gives an empty range instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, missing))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

bool fileExists(const std::string& path) {
    return std::filesystem::exists(path);
}

} // namespace calvetor::capture::testing
