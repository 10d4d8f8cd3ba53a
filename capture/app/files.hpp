// File operations the program's settings, logs and documents share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <sys/types.h>
#include <utility>

namespace calvetor::capture {

// An open file descriptor, closed with its owner.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1);

  private:
    int fd_ = -1;
};

// The bytes of the file; nullopt when it cannot be read, with the system's
// error number in `errorNumber` when given.
// Only regular files are read (a pipe or device would block or never end),
// and at most `limit` bytes plus one, so the caller can tell that a file is
// larger than it accepts however the file changes meanwhile.
std::optional<std::string> readWholeFile(const std::string& path, int* errorNumber = nullptr,
                                         std::size_t limit = SIZE_MAX - 1);

// The same for the rest of an open file, read from where it stands; nullopt
// with the reason in errno.
std::optional<std::string> readOpenFile(int file, std::size_t limit = SIZE_MAX - 1);

// Appends `text` to the file at `path` in one write, creating the file when
// needed. Throws Error (path/file access) on failure.
void appendToFile(const std::string& path, const std::string& text);

// Replaces whatever is at `path` with a regular file of `text` in one step:
// a temporary file in the same folder, renamed onto the name there. The
// folder is opened once and the name never resolved: a link or other
// non-regular file at `path` is replaced as a name, whatever it points to
// stays untouched. An existing regular file keeps its permissions, anything
// else gets `newFileMode`. False on failure, with the old file untouched, no
// temporary file left and the reason in errno.
bool replaceFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode);

// The same for a file that must not replace another: Exists, with nothing
// changed, when `path` is already taken (also by a dangling link, or by a
// file that appears meanwhile); Failed with the reason in errno.
enum class NewFile { Created, Exists, Failed };
NewFile createFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode);

// Removes from `folder` the temporary files of the two writers above that a
// save killed midway left behind: only regular files with their names, and
// only those last changed at least `minimumAge` ago, so that a save under way
// keeps its file. Returns how many were removed; a folder that cannot be read
// is left as it is.
std::size_t removeLeftoverTemporaryFiles(const std::string& folder,
                                         std::chrono::seconds minimumAge = std::chrono::minutes(1));

} // namespace calvetor::capture
