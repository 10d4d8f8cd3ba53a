// Received/: every completed message, written and synced before the
// instrument is answered, until its document is delivered, kept in Unsent/
// or its bytes kept in Unread/. What a crash leaves there is delivered at the
// next start, so that an acknowledged reading is never lost.
//
// An entry is Received/<model id>_<yyyymmddhhnnss>-<sequence>-d<device>.msg
// holding the message byte for byte: its model, its capture time and its
// channel are in the name (sequence: six digits, in the order of capture
// within the second).
#pragma once

#include "app/clock.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace calvetor::capture {

inline constexpr const char* kReceivedFolder = "Received/";

struct JournalEntry {
    std::string path;
    std::string modelId;
    LocalDateTime captured;
    int sequence = 0;
    int deviceNumber = 0; // 1 to 4

    bool operator<(const JournalEntry& other) const;
};

class ReceivedJournal {
  public:
    explicit ReceivedJournal(std::string programFolder);

    // Writes `message` as a new entry and syncs it and its folder. Throws
    // Error when it cannot.
    JournalEntry write(int deviceNumber, const std::string& modelId, const LocalDateTime& captured,
                       const std::string& message);
    // The entries in the folder, oldest first; files of other names are no
    // entries.
    std::vector<JournalEntry> entries() const;
    // Removes what writes cut short by a crash left: temporary files of
    // messages never answered, claims of entries already gone.
    void removeUnfinished() const;
    // The message of an entry; nullopt when it cannot be read.
    static std::optional<std::string> message(const JournalEntry& entry);
    // The entry's document is safe elsewhere. False when it could not be
    // removed (it is then delivered again at the next start).
    static bool remove(const JournalEntry& entry);

    // Beside an entry, the document file its delivery is about to create
    // (written before the file is): a crash between the file and the
    // entry's removal must not give the reading a second file.
    static std::string claimPathOf(const JournalEntry& entry) { return entry.path + ".target"; }
    static std::optional<std::string> claimedFile(const JournalEntry& entry);

    const std::string& folder() const { return folder_; }

  private:
    std::string folder_;
    int nextSequence_ = 1;
};

// The entry a journal file name stands for (without its path).
std::optional<JournalEntry> JournalEntryOf(const std::string& fileName);

} // namespace calvetor::capture
