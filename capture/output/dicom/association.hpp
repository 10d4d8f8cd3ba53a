// One association with a DICOM peer (DCMTK's DcmSCU), for the archive and
// the worklist provider alike. Every call blocks, bounded by the time-out;
// failures come back as text, never as exceptions.
#pragma once

#include "archive_store.hpp"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

class DcmSCU;
class DcmDataset;

namespace calvetor::capture::dicom {

// The toolkit's process-wide settings (its log, TCP_NODELAY), once; best
// called while the program has one thread, as it may set the environment.
void PrepareToolkit();

class Association {
  public:
    Association(const std::string& callingAeTitle, const Node& peer, int timeoutSeconds);
    ~Association();
    Association(const Association&) = delete;
    Association& operator=(const Association&) = delete;

    // Negotiates the association proposing `abstractSyntaxes`; empty on
    // success, else why not.
    std::string open(const std::vector<std::string>& abstractSyntaxes);
    // C-STORE of one file; `status` is the archive's answer.
    std::string store(const std::string& sopClass, const std::string& path, std::uint16_t& status);
    // C-FIND on the modality worklist model; the matches in `answers`.
    std::string findWorklist(DcmDataset& keys, std::list<std::unique_ptr<DcmDataset>>& answers);
    void release();

  private:
    std::unique_ptr<DcmSCU> scu_;
    bool open_ = false;
};

} // namespace calvetor::capture::dicom
