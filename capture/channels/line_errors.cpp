/*
 * Reads the line error counters the kernel keeps for a serial port and turns each counter that
 * differs between two readings into one communication event code.
 */
#include "line_errors.hpp"

#include "serial_port.hpp"

#include <linux/serial.h>
#include <sys/ioctl.h>

namespace calvetor::capture {

std::optional<LineErrorCounts> kernelLineErrorCounts(int fd) {
    serial_icounter_struct counters{};
    // A failing ioctl, as on a device that keeps no such counters, yields nullopt rather than zero
    // counts, so "no counters" stays distinct from "no errors".
    if (ioctl(fd, TIOCGICOUNT, &counters) != 0) return std::nullopt;
    return LineErrorCounts{counters.frame, counters.overrun, counters.buf_overrun, counters.parity};
}

std::vector<int> lineErrorEvents(const LineErrorCounts& before, const LineErrorCounts& after) {
    // Counters only grow; "differ" rather than "rose" also survives a wrap.
    std::vector<int> events;
    if (after.frame != before.frame) events.push_back(comm_events::kFramingError);
    if (after.overrun != before.overrun) events.push_back(comm_events::kOverrun);
    if (after.bufferOverrun != before.bufferOverrun)
        events.push_back(comm_events::kReceiveOverflow);
    if (after.parity != before.parity) events.push_back(comm_events::kParityError);
    return events;
}

} // namespace calvetor::capture
