// What keeps this program from a serial device. The window asks without
// opening it (opening a port may reset the instrument behind it); a check
// an administrator runs may open it.
#pragma once

#include <string>

namespace calvetor::capture {

enum class PortProblem { None, Missing, NoPermission, Busy };

struct PortAccess {
    PortProblem problem = PortProblem::None;
    std::string group; // the device's group, for NoPermission
};

// Busy: a process that /proc shows holds the device open for writing (ports
// held by other users' processes are hidden from it); with `mayOpen`, also
// a device that refuses to be opened or locked as another program holds it.
PortAccess portAccessOf(const std::string& device, bool mayOpen = false);

} // namespace calvetor::capture
