#include "unread_messages.hpp"

#include "app/error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;
constexpr int kMostSameSecond = 1000;

[[noreturn]] void failAccess(const std::string& path, int code) {
    throw Error(codes::kPathFileAccessError, kProgramSource,
                "Path/File access error: " + path + " (" + std::strerror(code) + ")");
}

std::string stampOf(const LocalDateTime& t) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

// A model id could hold a "/"; the file must stay in the folder.
std::string safeStem(std::string modelId) {
    std::replace(modelId.begin(), modelId.end(), '/', '_');
    return modelId;
}

void writeAll(int fd, const std::string& path, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written < 0) {
            const int code = errno;
            close(fd);
            unlink(path.c_str());
            failAccess(path, code);
        }
        done += static_cast<std::size_t>(written);
    }
}

} // namespace

std::string KeepUnreadMessage(const std::string& programFolder, const std::string& modelId,
                              const LocalDateTime& now, const std::string& message) {
    const std::string folder = programFolder + kUnreadFolder;
    if (mkdir(folder.c_str(), kPrivateFolder) != 0 && errno != EEXIST) failAccess(folder, errno);
    const std::string stem = folder + safeStem(modelId) + "_" + stampOf(now);
    for (int copy = 1; copy <= kMostSameSecond; ++copy) {
        const std::string path = stem + (copy == 1 ? "" : "-" + std::to_string(copy)) + ".msg";
        // O_EXCL: an earlier message of the same second is never overwritten.
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateFile);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) failAccess(path, errno);
        writeAll(fd, path, message);
        if (close(fd) != 0) failAccess(path, errno);
        return path;
    }
    failAccess(stem + ".msg", EEXIST);
}

} // namespace calvetor::capture
