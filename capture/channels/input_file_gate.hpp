// Whether an input document may be taken as far as the kernel shows its
// writers: no process may still hold it open for writing. The input scan
// asks with the descriptor it has opened the document with; a document
// refused now is asked about again at a later look.
#pragma once

#include <string>
#include <sys/types.h>

namespace calvetor::capture {

class InputFileGate {
  public:
    virtual ~InputFileGate() = default;
    // True when no process holds the document at `path`, open as `fd` (read
    // only), open for writing, as far as this process can tell.
    virtual bool mayTake(const std::string& path, int fd) = 0;
};

// The kernel's answer where it gives one: a read lease is refused while any
// process holds the file open for writing. Where no lease can be had (a file
// of another owner, a file system without leases) the open descriptors of
// /proc are searched for a writer; those of other users' processes are
// hidden, which the input folder's own watch makes up for.
class SystemInputFileGate final : public InputFileGate {
  public:
    // `useLeases` false goes straight to the search (for tests).
    explicit SystemInputFileGate(bool useLeases = true) : useLeases_(useLeases) {}
    bool mayTake(const std::string& path, int fd) override;

  private:
    bool useLeases_;
};

// Whether any process of those /proc shows holds the file (device, inode)
// open for writing.
bool OpenForWritingByAnyProcess(dev_t device, ino_t inode);

} // namespace calvetor::capture
