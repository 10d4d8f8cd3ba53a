// Messages the parsing library could not read are kept, byte for byte, in
// the program folder's "Unread/": a good reading under a wrong setting, or
// one a later parser will read, is not lost. `calvetor-convert --channel N
// FILE` reads such a file again.
#pragma once

#include "app/clock.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace calvetor::capture {

inline constexpr const char* kUnreadFolder = "Unread/";

// Writes `message` as Unread/<model id>_<yyyymmddhhnnss>.msg (readable by
// the owner only; a second message in the same second gets "-2", "-3", ...)
// and returns the file's path. Throws Error when it cannot be written.
std::string KeepUnreadMessage(const std::string& programFolder, const std::string& modelId,
                              const LocalDateTime& now, const std::string& message);

// The capture time in the name of a kept message: <model id>_<yyyymmddhhnnss>
// then "-<copy>" or nothing, then ".msg"; nullopt for other names.
std::optional<LocalDateTime> UnreadCaptureTime(const std::string& fileName);

// How much of one model's messages Unread/ keeps, so that a noisy line
// cannot fill the disk.
struct UnreadLimits {
    std::size_t files = 200;
    std::uintmax_t bytes = 20 * 1024 * 1024;
};

// Removes the oldest of the model's kept messages until what is left is
// within `limits`; the newest message always stays. The number removed.
std::size_t PruneUnreadMessages(const std::string& programFolder, const std::string& modelId,
                                const UnreadLimits& limits = {});

} // namespace calvetor::capture
