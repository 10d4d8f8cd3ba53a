// Storing a message's object files in the archive: one association for all
// of them, proposing exactly the storage classes they are of. Blocking:
// never on the event loop's thread.
#pragma once

#include "settings/dicom_settings.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace calvetor::capture::dicom {

// A DICOM application entity on the network.
struct Node {
    std::string aeTitle;
    std::string host;
    std::uint16_t port = 0;
};

inline Node NodeOf(const DicomPeerSettings& peer) {
    return {peer.aeTitle, peer.host, peer.port};
}

struct StoreOutcome {
    enum class Kind {
        Stored,  // every object stored (a warning status counts as stored)
        Failed,  // no association, a lost connection, a time-out: try again
        Refused, // the archive answered a failure status: trying again is futile
    };
    Kind kind = Kind::Failed;
    std::uint16_t status = 0; // Refused: the C-STORE status
    std::string text;         // what went wrong, for the log
};

struct StoreRequest {
    std::string callingAeTitle;
    Node archive;
    std::vector<std::string> files;
    int timeoutSeconds = 30;
};

StoreOutcome StoreObjectFiles(const StoreRequest& request);

} // namespace calvetor::capture::dicom
