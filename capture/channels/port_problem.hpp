// What keeps this program from a serial device: the reason a port records
// when its open fails, which the window's tooltip and --check name.
#pragma once

#include <string>

namespace calvetor::capture {

enum class PortProblem { None, Missing, NoPermission, Busy };

struct PortAccess {
    PortProblem problem = PortProblem::None;
    std::string group; // the device's group, for NoPermission
    int error = 0;     // the system's error number of the step that failed; 0 when none did
    bool operator==(const PortAccess&) const = default;
};

// What the system's error `error` of opening, locking or holding `device`
// stands for: no such device, no permission (with the device's group), or
// held by another program (exclusively, or locked). Any other error is
// PortProblem::None with the error number.
PortAccess openFailureOf(const std::string& device, int error);

// Whether a process that /proc shows holds `device` open for writing: one
// that took neither lock nor exclusive hold would share the line with the
// port. Other users' processes are hidden from it.
bool heldOpenForWriting(const std::string& device);

} // namespace calvetor::capture
