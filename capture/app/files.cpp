#include "files.hpp"

#include "error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

bool writeAll(int file, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(file, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            if (count == 0) errno = EIO;
            return false;
        }
        written += static_cast<std::size_t>(count);
    }
    return true;
}

} // namespace

std::optional<std::string> readWholeFile(const std::string& path, int* errorNumber,
                                         std::size_t limit) {
    const auto fail = [errorNumber](int file) -> std::optional<std::string> {
        const int code = errno;
        if (file >= 0) close(file);
        if (errorNumber != nullptr) *errorNumber = code;
        return std::nullopt;
    };
    // Opened without blocking, so that a FIFO without a writer does not hang
    // the program before it is found not to be a regular file.
    const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (file < 0) return fail(file);
    struct stat status {};
    if (fstat(file, &status) != 0) return fail(file);
    if (!S_ISREG(status.st_mode)) {
        errno = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
        return fail(file);
    }
    std::optional<std::string> text = readOpenFile(file, limit);
    if (!text) return fail(file);
    close(file);
    return text;
}

std::optional<std::string> readOpenFile(int file, std::size_t limit) {
    std::string text;
    char buffer[8192];
    while (text.size() <= limit) {
        const std::size_t wanted = std::min(sizeof buffer, limit + 1 - text.size());
        const ssize_t count = read(file, buffer, wanted);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        text.append(buffer, static_cast<std::size_t>(count));
    }
    return text;
}

void UniqueFd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

void appendToFile(const std::string& path, const std::string& text) {
    const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    bool written = file >= 0 && writeAll(file, text);
    int code = errno;
    if (file >= 0 && close(file) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written) throw FileAccessError(path, code);
}

namespace {

enum class Placement { Replace, NoReplace };

// Moves `temporary` to `target`; with NoReplace an existing target stays and
// the answer is EEXIST. Where the file system cannot refuse a rename (some
// network shares), a hard link does the same; where it has neither, the
// target is looked for first.
int placeFile(const char* temporary, const char* target, Placement placement) {
    if (placement == Placement::Replace) return rename(temporary, target) == 0 ? 0 : errno;
    if (renameat2(AT_FDCWD, temporary, AT_FDCWD, target, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (link(temporary, target) == 0) {
        unlink(temporary);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat existing {};
    if (lstat(target, &existing) == 0) return EEXIST;
    return rename(temporary, target) == 0 ? 0 : errno;
}

int writeFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode,
                        Placement placement) {
    namespace fs = std::filesystem;
    std::error_code failure;
    const fs::path target = fs::weakly_canonical(path, failure);
    if (failure) return failure.value();

    mode_t mode = newFileMode;
    struct stat existing {};
    if (stat(target.c_str(), &existing) == 0) mode = existing.st_mode & 07777;

    std::string temporary =
        (target.parent_path() / ("." + target.filename().string() + ".XXXXXX")).string();
    const int file = mkostemp(temporary.data(), O_CLOEXEC);
    if (file < 0) return errno;
    // The first failure's reason is the one the user is told (a full disk).
    int reason = writeAll(file, text) && fchmod(file, mode) == 0 && fsync(file) == 0 ? 0 : errno;
    if (close(file) != 0 && reason == 0) reason = errno;
    if (reason == 0) reason = placeFile(temporary.c_str(), target.c_str(), placement);
    if (reason != 0) {
        unlink(temporary.c_str());
        return reason;
    }
    // Make the rename itself durable; the file is complete either way.
    const int folder = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return 0;
}

} // namespace

bool replaceFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode) {
    const int failure = writeFileAtomically(path, text, newFileMode, Placement::Replace);
    if (failure != 0) errno = failure;
    return failure == 0;
}

NewFile createFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode) {
    // A name already taken costs a look, not a written and flushed copy; the
    // placement below still refuses a file that appears meanwhile.
    struct stat taken {};
    if (lstat(path.c_str(), &taken) == 0) return NewFile::Exists;
    const int failure = writeFileAtomically(path, text, newFileMode, Placement::NoReplace);
    if (failure != 0) errno = failure;
    switch (failure) {
    case 0:
        return NewFile::Created;
    case EEXIST:
        return NewFile::Exists;
    default:
        return NewFile::Failed;
    }
}

} // namespace calvetor::capture
