#include "port_problem.hpp"

#include "input_file_gate.hpp"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

// A port another program holds exclusively (TIOCEXCL) refuses to open; one
// it holds locked refuses the lock.
bool refusesToOpen(const std::string& device) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == EBUSY;
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return locked;
}

} // namespace

PortAccess portAccessOf(const std::string& device, bool mayOpen) {
    struct stat status {};
    if (device.empty() || ::stat(device.c_str(), &status) != 0) return {PortProblem::Missing, ""};
    if (::access(device.c_str(), R_OK | W_OK) != 0) {
        const struct group* owner = ::getgrgid(status.st_gid);
        return {PortProblem::NoPermission, owner ? owner->gr_name : ""};
    }
    if (OpenForWritingByAnyProcess(status.st_dev, status.st_ino) ||
        (mayOpen && refusesToOpen(device)))
        return {PortProblem::Busy, ""};
    return {};
}

} // namespace calvetor::capture
