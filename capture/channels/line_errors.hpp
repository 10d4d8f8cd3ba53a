// Line errors of a serial port, from the counters the kernel keeps per
// device: each counter that moved since the last look becomes one
// communication event.
#pragma once

#include <functional>
#include <optional>
#include <vector>

namespace calvetor::capture {

struct LineErrorCounts {
    int frame = 0;
    int overrun = 0;       // the UART lost characters
    int bufferOverrun = 0; // the driver's receive buffer was full
    int parity = 0;
};

// The counters of an open port; nullopt for a device that keeps none (a
// pseudo-terminal).
using LineErrorSource = std::function<std::optional<LineErrorCounts>(int fd)>;

// The kernel's counters (TIOCGICOUNT).
std::optional<LineErrorCounts> kernelLineErrorCounts(int fd);

// The event codes of the counters that differ between two looks, in code
// order: 1004 framing, 1006 overrun, 1008 receive buffer overflow, 1009
// parity.
std::vector<int> lineErrorEvents(const LineErrorCounts& before, const LineErrorCounts& after);

} // namespace calvetor::capture
