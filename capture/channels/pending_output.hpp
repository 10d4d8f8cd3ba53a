// Output a port holds back while its device does not take it: sent from the
// front as far as the device takes it without waiting.
#pragma once

#include <cerrno>
#include <string>
#include <sys/types.h>

namespace calvetor::capture {

// Hands the front of `pending` to `send(data, size)` (a write that answers
// as write(2) does) until it is empty or would wait; false when the device
// or the connection is gone.
template <typename Send> bool sendPendingOutput(std::string& pending, Send send) {
    while (!pending.empty()) {
        const ssize_t count = send(pending.data(), pending.size());
        if (count > 0)
            pending.erase(0, static_cast<std::size_t>(count));
        else if (count < 0 && errno == EINTR)
            continue;
        else
            return count == 0 || errno == EAGAIN || errno == EWOULDBLOCK;
    }
    return true;
}

} // namespace calvetor::capture
