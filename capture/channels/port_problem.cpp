/*
 * Turns the error number of a failed open into a PortProblem, adding the device's group name for
 * permission errors. It also asks the input file gate whether any process holds a device open for
 * writing.
 */
#include "port_problem.hpp"

#include "input_file_gate.hpp"

#include <cerrno>
#include <grp.h>
#include <sys/stat.h>

namespace calvetor::capture {

PortAccess openFailureOf(const std::string& device, int error) {
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return {PortProblem::Missing, "", error};
    case EACCES:
    case EPERM: {
        struct stat status {};
        // The group comes from a fresh stat of the device; if stat or the group lookup fails, the
        // group stays empty.
        const struct group* owner =
            ::stat(device.c_str(), &status) == 0 ? ::getgrgid(status.st_gid) : nullptr;
        return {PortProblem::NoPermission, owner ? owner->gr_name : "", error};
    }
    case EBUSY:       // held exclusively (TIOCEXCL)
    case EWOULDBLOCK: // locked (flock)
        return {PortProblem::Busy, "", error};
    default:
        return {PortProblem::None, "", error};
    }
}

bool heldOpenForWriting(const std::string& device) {
    struct stat status {};
    return ::stat(device.c_str(), &status) == 0 &&
           OpenForWritingByAnyProcess(status.st_dev, status.st_ino);
}

} // namespace calvetor::capture
