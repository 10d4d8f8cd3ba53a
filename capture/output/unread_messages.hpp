// Messages the parsing library could not read are kept, byte for byte, in
// the program folder's "Unread/": a good reading under a wrong setting, or
// one a later parser will read, is not lost. `calvetor-convert --channel N
// FILE` reads such a file again.
#pragma once

#include "app/clock.hpp"

#include <string>

namespace calvetor::capture {

inline constexpr const char* kUnreadFolder = "Unread/";

// Writes `message` as Unread/<model id>_<yyyymmddhhnnss>.msg (readable by
// the owner only; a second message in the same second gets "-2", "-3", ...)
// and returns the file's path. Throws Error when it cannot be written.
std::string KeepUnreadMessage(const std::string& programFolder, const std::string& modelId,
                              const LocalDateTime& now, const std::string& message);

} // namespace calvetor::capture
