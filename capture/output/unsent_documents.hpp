// Documents whose upload failed, kept in a folder of their own (the program
// folder's "Unsent/") until an upload on the same web connection succeeds.
// A kept document is the file "<upload name>.xml", with ".2", ".3", ... before
// the extension when that name is taken; beside it a note "<same>.upload"
// records the upload name, the connection, the channel's device id and the
// order in which documents were kept. Documents without a note are not the
// program's and are left alone.
//
// A document the service refused is set aside in the folder's "Refused/",
// named in the same way, with its note and the service's answer
// ("<same>.answer"); moved back with its note, it is sent again in its old
// place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace calvetor::capture {

struct KeptDocument {
    std::string path; // of the document
    std::string uploadName;
    std::int32_t connectType = 0;
    std::string deviceId;
    long sequence = 0; // larger is newer
};

class UnsentDocuments {
  public:
    // `folder` ends in "/"; it is created (readable by the owner only) when a
    // document is first kept.
    explicit UnsentDocuments(std::string folder) : folder_(std::move(folder)) {}
    const std::string& folder() const { return folder_; }

    // Writes `document` and its note. Throws Error when either cannot be
    // written; nothing is kept then.
    KeptDocument keep(const std::string& uploadName, std::int32_t connectType,
                      const std::string& deviceId, const std::string& document);

    // The kept documents of `connectType`, oldest first.
    std::vector<KeptDocument> kept(std::int32_t connectType) const;

    // The document's text. Throws Error when it cannot be read.
    static std::string text(const KeptDocument& document);

    // Removes the document and its note. Throws Error when the document
    // stays.
    static void remove(const KeptDocument& document);

    // Moves the document and its note to "Refused/" and writes `answer`
    // beside them; gives the document's new path. Throws Error when the
    // document cannot be moved; it then stays where it was.
    std::string setAsideRefused(const KeptDocument& document, const std::string& answer) const;
    std::string refusedFolder() const { return folder_ + "Refused/"; }

  private:
    std::vector<KeptDocument> all() const;

    std::string folder_;
};

} // namespace calvetor::capture
