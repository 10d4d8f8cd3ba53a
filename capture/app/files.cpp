#include "files.hpp"

#include "error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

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

constexpr std::string_view kTemporaryPrefix = ".calvetor-tmp.";
// The longest part of a target's name that goes into its temporary's name,
// so that prefix and suffix still fit the 255 bytes a folder takes.
constexpr std::size_t kNameInTemporary = 200;

// An open folder: every step of a save names its files relative to it, so
// that nothing is resolved twice and a link at the final name is never
// followed.
class OpenFolder {
  public:
    explicit OpenFolder(const std::string& path)
        : descriptor_(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
    ~OpenFolder() {
        if (descriptor_ >= 0) close(descriptor_);
    }
    OpenFolder(const OpenFolder&) = delete;
    OpenFolder& operator=(const OpenFolder&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }

  private:
    int descriptor_;
};

// `path` split into its folder and the name inside it; nullopt when it names
// no file (it ends in "/", ".", "..").
std::optional<std::pair<std::string, std::string>> folderAndName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return std::pair{std::move(folder), std::move(name)};
}

// Creates a new temporary file for `name` in `folder`, never through a link;
// its name goes to `temporary`.
int createTemporary(int folder, const std::string& name, std::string& temporary) {
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    // Distinct per process and thread; O_EXCL settles any clash.
    thread_local std::mt19937_64 random(
        static_cast<std::uint64_t>(getpid()) ^
        std::hash<std::thread::id>{}(std::this_thread::get_id()) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = std::string(kTemporaryPrefix) + name.substr(0, kNameInTemporary) + ".";
        for (int i = 0; i < 6; ++i)
            temporary += kLetters[letter(random)];
        const int file = openat(folder, temporary.c_str(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (file >= 0 || errno != EEXIST) return file;
    }
    return -1;
}

enum class Placement { Replace, NoReplace };

// Moves `temporary` to `name`, both in `folder`; whatever is at `name` is
// replaced as a name (a link there is not followed). With NoReplace an
// existing name stays and the answer is EEXIST. Where the file system cannot
// refuse a rename (some network shares), a hard link does the same; where it
// has neither, the name is looked for first.
int placeFile(int folder, const char* temporary, const char* name, Placement placement) {
    if (placement == Placement::Replace)
        return renameat(folder, temporary, folder, name) == 0 ? 0 : errno;
    if (renameat2(folder, temporary, folder, name, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    if (linkat(folder, temporary, folder, name, 0) == 0) {
        unlinkat(folder, temporary, 0);
        return 0;
    }
    if (errno == EEXIST) return EEXIST;
    struct stat existing {};
    if (fstatat(folder, name, &existing, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return renameat(folder, temporary, folder, name) == 0 ? 0 : errno;
}

int writeFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode,
                        Placement placement) {
    const auto place = folderAndName(path);
    if (!place) return EISDIR;
    const auto& [folderPath, name] = *place;
    const OpenFolder folder(folderPath);
    if (!folder.isOpen()) return errno;

    mode_t mode = newFileMode;
    struct stat existing {};
    if (fstatat(folder.descriptor(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
        // A name already taken costs a look, not a written and flushed copy;
        // the placement still refuses a file that appears meanwhile.
        if (placement == Placement::NoReplace) return EEXIST;
        // Only a regular file hands its permissions on: a link's are not
        // those of what it points to, and a device's are not a document's.
        if (S_ISREG(existing.st_mode)) mode = existing.st_mode & 07777;
    }

    std::string temporary;
    const int file = createTemporary(folder.descriptor(), name, temporary);
    if (file < 0) return errno;
    // The first failure's reason is the one the user is told (a full disk).
    int reason = writeAll(file, text) && fchmod(file, mode) == 0 && fsync(file) == 0 ? 0 : errno;
    if (close(file) != 0 && reason == 0) reason = errno;
    if (reason == 0)
        reason = placeFile(folder.descriptor(), temporary.c_str(), name.c_str(), placement);
    if (reason != 0) {
        unlinkat(folder.descriptor(), temporary.c_str(), 0);
        return reason;
    }
    // Makes the rename itself durable; the file is complete either way.
    fsync(folder.descriptor());
    return 0;
}

} // namespace

bool replaceFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode) {
    const int failure = writeFileAtomically(path, text, newFileMode, Placement::Replace);
    if (failure != 0) errno = failure;
    return failure == 0;
}

NewFile createFileAtomically(const std::string& path, const std::string& text, mode_t newFileMode) {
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

std::size_t removeLeftoverTemporaryFiles(const std::string& folder,
                                         std::chrono::seconds minimumAge) {
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return 0;
    DIR* listing = fdopendir(descriptor);
    if (listing == nullptr) {
        close(descriptor);
        return 0;
    }
    // Collected first: a folder changed while it is read may skip names.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (std::string_view(entry->d_name).starts_with(kTemporaryPrefix))
            names.emplace_back(entry->d_name);
    const auto changedBefore = std::chrono::system_clock::now() - minimumAge;
    std::size_t removed = 0;
    for (const std::string& name : names) {
        struct stat status {};
        if (fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(status.st_mode))
            continue;
        const auto changed = std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::seconds(status.st_mtim.tv_sec) +
                std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
        if (changed <= changedBefore && unlinkat(descriptor, name.c_str(), 0) == 0) ++removed;
    }
    closedir(listing);
    return removed;
}

} // namespace calvetor::capture
