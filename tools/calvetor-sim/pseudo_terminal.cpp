/*
 * Gives the simulator a pseudo-terminal whose slave a program opens through a fixed symbolic link,
 * while the simulator reads and writes the master without blocking. The constructor opens the
 * master, puts the slave in raw mode, and only then installs the link. The destructor removes the
 * link only if it still leads to this slave. slaveOpen() tells from a hang-up on the master
 * whether any program holds the slave.
 */
#include "pseudo_terminal.hpp"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace calvetor::sim {
namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

void makeRaw(int fd) {
    termios attributes{};
    if (tcgetattr(fd, &attributes) != 0) fail("tcgetattr");
    cfmakeraw(&attributes);
    if (tcsetattr(fd, TCSANOW, &attributes) != 0) fail("tcsetattr");
}

// Points `linkPath` at `target` in one step.
void replaceLink(const std::string& linkPath, const std::string& target) {
    // lstat looks at the link itself, so an existing regular file is refused rather than replaced.
    struct stat status {};
    if (lstat(linkPath.c_str(), &status) == 0 && !S_ISLNK(status.st_mode))
        throw std::runtime_error(linkPath + " exists and is not a symbolic link");
    const std::string temporary = linkPath + ".new-" + std::to_string(getpid());
    // A leftover with this name would make symlink fail.
    unlink(temporary.c_str());
    if (symlink(target.c_str(), temporary.c_str()) != 0) fail("symlink " + temporary);
    // rename swaps the new link in over the old one in one step, so a program opening the path
    // never finds it missing.
    if (rename(temporary.c_str(), linkPath.c_str()) != 0) {
        const int error = errno;
        unlink(temporary.c_str());
        errno = error;
        fail("rename " + temporary);
    }
}

} // namespace

PseudoTerminal::PseudoTerminal(std::string linkPath) : linkPath_(std::move(linkPath)) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    try {
        char name[PATH_MAX];
        if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
            ptsname_r(master_, name, sizeof name) != 0)
            fail("pseudo-terminal slave");
        slaveName_ = name;
        if (fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK) != 0) fail("fcntl");
        // A pseudo-terminal has one set of line settings, the slave's, which
        // either side may set; the slave's open and close arms the hang-up
        // that slaveOpen() looks for.
        const int slave = open(slaveName_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave < 0) fail("open " + slaveName_);
        makeRaw(slave);
        close(slave);
        replaceLink(linkPath_, slaveName_);
    } catch (...) {
        // Any failure after the master is open closes it before rethrowing.
        close(master_);
        throw;
    }
}

PseudoTerminal::~PseudoTerminal() {
    char target[PATH_MAX];
    // Checked so that a link since repointed at another slave is left alone.
    const ssize_t length = readlink(linkPath_.c_str(), target, sizeof target - 1);
    if (length > 0 && std::string(target, static_cast<std::size_t>(length)) == slaveName_)
        unlink(linkPath_.c_str());
    close(master_);
}

std::string PseudoTerminal::receive() {
    std::string received;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(master_, buffer.data(), buffer.size());
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) return received; // nothing there, or the other side closed (EIO)
        received.append(buffer.data(), static_cast<std::size_t>(count));
    }
}

std::size_t PseudoTerminal::send(std::string_view bytes) {
    for (;;) {
        const ssize_t count = write(master_, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR) continue;
        // One write only: a partial count is returned as is, and 0 covers both a full buffer and
        // an error.
        return count > 0 ? static_cast<std::size_t>(count) : 0;
    }
}

bool PseudoTerminal::slaveOpen() const {
    // POLLHUP is reported even with no events requested, and a zero timeout makes this a check
    // that never waits.
    pollfd watch{master_, 0, 0};
    return poll(&watch, 1, 0) >= 0 && (watch.revents & POLLHUP) == 0;
}

} // namespace calvetor::sim
