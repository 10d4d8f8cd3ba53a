// The outbox: documents that could not reach their destination, kept in a
// folder of their own (the program folder's "Unsent/") until they can. A
// kept document is the file "<name>.xml", with ".2", ".3", ... before the
// extension when that name is taken; beside it a note names its
// destination, its channel and the order in which documents were kept:
//   "<same>.upload"  the upload name, the connection and the device id;
//   "<same>.folder"  the output folder and the parts of the file name;
//   "<same>.saved"   a channel whose destination switch was not saved: the
//                    document goes wherever the channel is saved to next.
// Documents without a note are not the program's and are left alone.
//
// A document the service refused is set aside in the folder's "Refused/",
// named in the same way, with its note and the service's answer
// ("<same>.answer"); moved back with its note, it is sent again in its old
// place.
#pragma once

#include "calvetor/local_time.hpp"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace calvetor::capture {

// Where a document goes.
struct Destination {
    enum class Kind { Upload, Folder, SavedDestination };
    Kind kind = Kind::Upload;
    // Upload: the name it is uploaded under, the connection and device id.
    std::string uploadName;
    std::int32_t connectType = 0;
    std::string deviceId;
    // Folder: the output folder (ends in "/"), and the file name's parts.
    std::string folder;
    std::string equipName;
    bool uniqueName = false;
    // Folder and SavedDestination: the time of a unique name (the capture
    // time); none: the time of the delivery.
    std::optional<LocalDateTime> namedAt;

    static Destination upload(std::string uploadName, std::int32_t connectType,
                              std::string deviceId);
    static Destination inFolder(std::string folder, std::string equipName, bool uniqueName,
                                std::optional<LocalDateTime> namedAt);
    static Destination savedNext(std::string equipName, std::optional<LocalDateTime> namedAt);

    // The queue the document waits in: one per folder, one per web
    // connection and device id, one per channel awaiting its saved
    // destination.
    std::string queueKey(int deviceNumber) const;
};

struct KeptDocument {
    std::string path; // of the document
    Destination destination;
    int deviceNumber = 0; // the channel, 1 to 4; 0 when not known
    long sequence = 0;    // larger is newer
    std::string queueKey() const { return destination.queueKey(deviceNumber); }
};

class UnsentDocuments {
  public:
    // `folder` ends in "/"; it is created (readable by the owner only) when a
    // document is first kept.
    explicit UnsentDocuments(std::string folder) : folder_(std::move(folder)) {}
    const std::string& folder() const { return folder_; }

    // Writes `document` and its note. Throws Error when either cannot be
    // written; nothing is kept then. Safe on any thread.
    KeptDocument keep(const Destination& destination, int deviceNumber,
                      const std::string& document);

    // Every kept document, oldest first.
    std::vector<KeptDocument> all() const;

    // Gives a kept document its new destination (its note is rewritten).
    // Throws Error when the note cannot be written; it is unchanged then.
    void redirect(KeptDocument& document, const Destination& destination) const;

    // The document's text. Throws Error when it cannot be read.
    static std::string text(const KeptDocument& document);

    // Removes the document and its note. Throws Error when the document
    // stays.
    static void remove(const KeptDocument& document);

    // Where the file a folder document is being written to is named before
    // it is created, so that a crash in between never gives it twice.
    static std::string claimPathOf(const KeptDocument& document);

    // Moves the document and its note to "Refused/" and writes `answer`
    // beside them; gives the document's new path. Throws Error when the
    // document cannot be moved; it then stays where it was.
    std::string setAsideRefused(const KeptDocument& document, const std::string& answer) const;
    std::string refusedFolder() const { return folder_ + "Refused/"; }

  private:
    std::string folder_;
    std::mutex keeping_;     // names and sequence numbers are handed out one at a time
    long lastSequence_ = -1; // -1: not yet read from the folder
};

// Writes into `claimFile` (the claim of a journal entry; "" for none) that
// its document is kept at `keptPath`, so that a crash before the entry goes
// does not keep it a second time. A claim that cannot be written risks only
// that second copy.
void claimKept(const std::string& claimFile, const std::string& keptPath);

} // namespace calvetor::capture
