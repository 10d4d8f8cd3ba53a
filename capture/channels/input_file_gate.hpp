// Whether an input document may be taken: no process may still be writing
// it. The scan asks at every look; a file refused now is asked about again
// at a later tick.
#pragma once

#include <map>
#include <string>
#include <sys/types.h>
#include <utility>

namespace calvetor::capture {

class InputFileGate {
  public:
    virtual ~InputFileGate() = default;
    // True when the file can be read and no process holds it open for
    // writing, as far as this process can tell.
    virtual bool mayTake(const std::string& path) = 0;
};

// The kernel's answer where it gives one: a read lease is refused while any
// process holds the file open for writing. Where no lease can be had (a file
// of another owner, a file system without leases) the open descriptors of
// /proc are searched for a writer, and as the descriptors of other users'
// processes may be hidden, the file must also show the same size and
// modification time as at the previous look.
class SystemInputFileGate final : public InputFileGate {
  public:
    // `useLeases` false goes straight to the search (for tests).
    explicit SystemInputFileGate(bool useLeases = true) : useLeases_(useLeases) {}
    bool mayTake(const std::string& path) override;

  private:
    struct Look {
        off_t size = 0;
        long long modifiedNs = 0;
        bool operator==(const Look&) const = default;
    };
    bool unchangedSinceLastLook(const std::string& path, const Look& now);

    bool useLeases_;
    std::map<std::string, Look> lastLooks_;
};

// Whether any process of those /proc shows holds the file (device, inode)
// open for writing.
bool OpenForWritingByAnyProcess(dev_t device, ino_t inode);

} // namespace calvetor::capture
