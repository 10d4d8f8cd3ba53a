#include "unread_messages.hpp"

#include "app/error.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace calvetor::capture {
namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;
constexpr int kMostSameSecond = 1000;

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
            throw FileAccessError(path, code);
        }
        done += static_cast<std::size_t>(written);
    }
}

// A kept message's place in its model's sequence: its second, then its copy
// number within the second (none is the first).
struct KeptMessage {
    std::string stamp;
    int copy = 1;
    std::filesystem::path path;
    std::uintmax_t size = 0;

    bool operator<(const KeptMessage& other) const {
        return stamp != other.stamp ? stamp < other.stamp : copy < other.copy;
    }
};

constexpr std::size_t kStampLength = 14;

// "<prefix><stamp>[-copy].msg": the stamp and the copy; nullopt for any other
// name.
std::optional<std::pair<std::string, int>> stampAndCopyOf(const std::string& name,
                                                          const std::string& prefix) {
    if (name.size() < prefix.size() + kStampLength + 4 ||
        name.compare(0, prefix.size(), prefix) != 0 ||
        name.compare(name.size() - 4, 4, ".msg") != 0)
        return std::nullopt;
    std::string stamp = name.substr(prefix.size(), kStampLength);
    if (stamp.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const std::string rest =
        name.substr(prefix.size() + kStampLength, name.size() - 4 - prefix.size() - kStampLength);
    int copy = 1;
    if (!rest.empty()) {
        if (rest.size() < 2 || rest.size() > 5 || rest[0] != '-' ||
            rest.find_first_not_of("0123456789", 1) != std::string::npos)
            return std::nullopt;
        copy = std::stoi(rest.substr(1));
    }
    return std::pair(std::move(stamp), copy);
}

// One of this model's kept messages; nullopt for any other file.
std::optional<KeptMessage> keptMessageOf(const std::filesystem::directory_entry& entry,
                                         const std::string& prefix) {
    const auto name = stampAndCopyOf(entry.path().filename().string(), prefix);
    if (!name) return std::nullopt;
    std::error_code unknown;
    const std::uintmax_t size = entry.file_size(unknown);
    if (unknown || !entry.is_regular_file(unknown)) return std::nullopt;
    return KeptMessage{name->first, name->second, entry.path(), size};
}

} // namespace

std::optional<LocalDateTime> UnreadCaptureTime(const std::string& fileName) {
    const std::size_t underscore = fileName.rfind('_');
    if (underscore == std::string::npos || underscore == 0) return std::nullopt;
    const auto name = stampAndCopyOf(fileName, fileName.substr(0, underscore + 1));
    if (!name) return std::nullopt;
    const std::string& s = name->first;
    return parseIsoDateTime(s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2) + "T" +
                            s.substr(8, 2) + ":" + s.substr(10, 2) + ":" + s.substr(12, 2));
}

std::size_t PruneUnreadMessages(const std::string& programFolder, const std::string& modelId,
                                const UnreadLimits& limits) {
    const std::string prefix = safeStem(modelId) + "_";
    std::vector<KeptMessage> kept;
    std::uintmax_t bytes = 0;
    std::error_code unknown;
    for (const auto& entry :
         std::filesystem::directory_iterator(programFolder + kUnreadFolder, unknown)) {
        if (std::optional<KeptMessage> message = keptMessageOf(entry, prefix)) {
            bytes += message->size;
            kept.push_back(std::move(*message));
        }
    }
    std::sort(kept.begin(), kept.end());
    std::size_t removed = 0;
    for (std::size_t left = kept.size(); left > 1 && (left > limits.files || bytes > limits.bytes);
         --left) {
        const KeptMessage& oldest = kept[removed];
        if (!std::filesystem::remove(oldest.path, unknown) || unknown) break;
        bytes -= oldest.size;
        ++removed;
    }
    return removed;
}

std::string KeepUnreadMessage(const std::string& programFolder, const std::string& modelId,
                              const LocalDateTime& now, const std::string& message) {
    const std::string folder = programFolder + kUnreadFolder;
    if (mkdir(folder.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
        throw FileAccessError(folder, errno);
    const std::string stem = folder + safeStem(modelId) + "_" + stampOf(now);
    for (int copy = 1; copy <= kMostSameSecond; ++copy) {
        const std::string path = stem + (copy == 1 ? "" : "-" + std::to_string(copy)) + ".msg";
        // O_EXCL: an earlier message of the same second is never overwritten.
        const int fd =
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kPrivateFile);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) throw FileAccessError(path, errno);
        writeAll(fd, path, message);
        if (close(fd) != 0) throw FileAccessError(path, errno);
        return path;
    }
    throw FileAccessError(stem + ".msg", EEXIST);
}

} // namespace calvetor::capture
