// `calvetor-captured --status`: the status file of the program serving a
// program folder, as text, with an exit status a monitoring check can use.
#pragma once

#include "app/clock.hpp"

#include <ostream>
#include <string>

namespace calvetor::capture {

enum StatusVerdict {
    kStatusHealthy = 0,    // every active channel connected, nothing waits long
    kStatusAttention = 1,  // a channel not connected, or documents waiting too long
    kStatusNotRunning = 2, // no program runs for the folder
};

// How long a document may wait in Unsent/ before the status asks for
// attention.
inline constexpr int kLongestWaitMinutes = 10;

// Prints the status kept in `programFolder` (which ends in "/") at `now`.
StatusVerdict PrintStatus(const std::string& programFolder, const LocalDateTime& now,
                          std::ostream& out);

} // namespace calvetor::capture
