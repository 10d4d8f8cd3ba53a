/*
 * Keeps each received message as its own file in the program folder's Received/, naming it from
 * the model, capture time, a sequence and the device, so the name alone rebuilds the entry. write
 * claims a fresh name by creating the file atomically and advances the journal's shared sequence
 * counter past names already taken. entries parses the names back and sorts them oldest first.
 * removeUnfinished clears temporary files and claims left by a crash, and remove deletes an entry
 * before its claim.
 */
#include "received_journal.hpp"

#include "app/error.hpp"
#include "app/files.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <tuple>

namespace calvetor::capture {
namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateFolder = 0700;
// More messages than this in one second of one program are not expected;
// the sequence then starts again and skips names already taken.
constexpr int kMostSequence = 999999;

std::string fileNameOf(const JournalEntry& entry) {
    std::string model = entry.modelId;
    // A slash in the model would name a subfolder, so it becomes an underscore; JournalEntryOf
    // gives back the underscore, not the slash.
    std::replace(model.begin(), model.end(), '/', '_');
    const LocalDateTime& t = entry.captured;
    char rest[64];
    // Fixed widths keep the tail at the 29 characters JournalEntryOf expects; sequence 42 of
    // device 3 ends the name in -000042-d3.msg.
    std::snprintf(rest, sizeof rest, "_%04d%02d%02d%02d%02d%02d-%06d-d%d.msg", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, entry.sequence, entry.deviceNumber);
    return model + rest;
}

bool allDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

int numberOf(std::string_view digits) {
    int value = 0;
    for (const char c : digits)
        value = value * 10 + (c - '0');
    return value;
}

} // namespace

bool JournalEntry::operator<(const JournalEntry& other) const {
    const auto key = [](const JournalEntry& e) {
        const LocalDateTime& t = e.captured;
        return std::tuple(t.year, t.month, t.day, t.hour, t.minute, t.second, e.sequence,
                          e.deviceNumber);
    };
    return key(*this) < key(other);
}

std::optional<JournalEntry> JournalEntryOf(const std::string& fileName) {
    // <model>_<14 digits>-<6 digits>-d<digit>.msg, the model being anything.
    constexpr std::size_t kTail = 1 + 14 + 1 + 6 + 2 + 1 + 4;
    // The tail is 29 characters (underscore, 14 stamp digits, dash, 6 sequence digits, -d, one
    // device digit, .msg); a name no longer than that has no model and is no entry.
    if (fileName.size() <= kTail) return std::nullopt;
    const std::string_view tail = std::string_view(fileName).substr(fileName.size() - kTail);
    if (tail[0] != '_' || tail[15] != '-' || tail.substr(22, 2) != "-d" ||
        tail.substr(25) != ".msg" || !allDigits(tail.substr(1, 14)) ||
        !allDigits(tail.substr(16, 6)) || !allDigits(tail.substr(24, 1)))
        return std::nullopt;
    const std::string_view stamp = tail.substr(1, 14);
    JournalEntry entry;
    entry.modelId = fileName.substr(0, fileName.size() - kTail);
    entry.captured = {numberOf(stamp.substr(0, 4)),  numberOf(stamp.substr(4, 2)),
                      numberOf(stamp.substr(6, 2)),  numberOf(stamp.substr(8, 2)),
                      numberOf(stamp.substr(10, 2)), numberOf(stamp.substr(12, 2))};
    entry.sequence = numberOf(tail.substr(16, 6));
    entry.deviceNumber = numberOf(tail.substr(24, 1));
    return entry;
}

ReceivedJournal::ReceivedJournal(std::string programFolder)
    : folder_(std::move(programFolder) + kReceivedFolder) {}

JournalEntry ReceivedJournal::write(int deviceNumber, const std::string& modelId,
                                    const LocalDateTime& captured, const std::string& message) {
    if (mkdir(folder_.c_str(), kPrivateFolder) != 0 && errno != EEXIST)
        throw FileAccessError(folder_, errno);
    JournalEntry entry{"", modelId, captured, 0, deviceNumber};
    // There is at most one try per sequence value, and a taken name moves on to the next value,
    // which wraps around: 5 gives 6, and 999999 gives 1.
    for (int tries = 0; tries <= kMostSequence; ++tries) {
        entry.sequence = nextSequence_;
        nextSequence_ = nextSequence_ % kMostSequence + 1;
        entry.path = folder_ + fileNameOf(entry);
        switch (createFileAtomically(entry.path, message, kPrivateFile)) {
        case NewFile::Created:
            return entry;
        case NewFile::Exists:
            continue;
        case NewFile::Failed:
            throw FileAccessError(entry.path, errno);
        }
    }
    // Every sequence value gave a name that was already taken.
    throw FileAccessError(entry.path, EEXIST);
}

std::vector<JournalEntry> ReceivedJournal::entries() const {
    std::vector<JournalEntry> found;
    std::error_code unknown;
    // With an error code, a folder that cannot be opened gives no entries instead of throwing.
    for (const auto& file : std::filesystem::directory_iterator(folder_, unknown)) {
        if (!file.is_regular_file(unknown)) continue;
        std::optional<JournalEntry> entry = JournalEntryOf(file.path().filename().string());
        if (!entry) continue;
        entry->path = file.path().string();
        found.push_back(std::move(*entry));
    }
    // operator< orders by capture time, then sequence, then device; the model plays no part.
    std::sort(found.begin(), found.end());
    return found;
}

void ReceivedJournal::removeUnfinished() const {
    std::error_code unknown;
    for (const auto& file : std::filesystem::directory_iterator(folder_, unknown)) {
        const std::string name = file.path().filename().string();
        const bool temporary = name.starts_with(".");
        // A claim whose entry is gone: the crash came between the two.
        const bool orphan = name.ends_with(".target") &&
                            !std::filesystem::exists(
                                file.path().string().substr(0, file.path().string().size() - 7));
        // Dropping the seven characters of .target gives the entry the claim belongs to. Only
        // regular files are removed, and a failed removal is ignored.
        if ((temporary || orphan) && file.is_regular_file(unknown))
            std::filesystem::remove(file.path(), unknown);
    }
}

std::optional<std::string> ReceivedJournal::message(const JournalEntry& entry) {
    return readWholeFile(entry.path);
}

bool ReceivedJournal::remove(const JournalEntry& entry) {
    std::error_code failure;
    // The entry goes first, so a crash before its claim is removed leaves an orphan claim, which
    // removeUnfinished clears at the next start.
    std::filesystem::remove(entry.path, failure);
    std::error_code ignored;
    std::filesystem::remove(claimPathOf(entry), ignored);
    // Only the entry's removal decides the result; a failure to remove the claim does not change
    // it.
    return !failure;
}

std::optional<std::string> ReceivedJournal::claimedFile(const JournalEntry& entry) {
    return readWholeFile(claimPathOf(entry));
}

} // namespace calvetor::capture
