#include "single_instance.hpp"

#include "user_prompt.hpp"

#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <utility>

namespace calvetor::capture {
namespace {

// The user's runtime folder is the user's own; in /tmp the name carries the
// user, so that users do not lock each other out.
std::string lockPathOf(const std::string& lockName) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0')
        return "/tmp/" + std::to_string(getuid()) + "-" + lockName;
    std::string folder = runtime;
    if (folder.back() != '/') folder += '/';
    return folder + lockName;
}

} // namespace

SingleInstance::SingleInstance(const std::string& lockName)
    : SingleInstance(LockFilePath{lockPathOf(lockName)}) {}

SingleInstance::SingleInstance(LockFilePath lockFile) : path_(std::move(lockFile.path)) {
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return;
    }
    fd_ = fd;
}

SingleInstance::~SingleInstance() {
    if (fd_ >= 0) close(fd_); // releases the lock
}

std::string alreadyRunningText() {
    return std::string("The ") + kProgramTitle + " application is already running.";
}

} // namespace calvetor::capture
