#include "termios_port.hpp"

#include "app/error.hpp"
#include "pending_output.hpp"
#include "termios_settings.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <utility>

namespace calvetor::capture {
namespace {

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

enum class Hold { Locked, LockedAndExclusive };

// The error of the first step of taking the open `fd` that fails; 0 when it
// is taken.
int takeHold(int fd, termios& attributes, Hold hold) {
    if (tcgetattr(fd, &attributes) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        (hold == Hold::LockedAndExclusive && ioctl(fd, TIOCEXCL) != 0))
        return errno;
    return 0;
}

// Opens `device` and holds it as a port does: a terminal, locked and held
// exclusively. TIOCEXCL keeps every other program out except privileged
// ones (a privileged program cannot trust the flag it finds: on a
// pseudo-terminal, a killed holder's flag stays); the lock also keeps out
// another port of this program or another instance of it, whoever runs
// them. -1 with errno when a step fails.
int openHeld(const std::string& device, termios& attributes, Hold hold) {
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    const int error = takeHold(fd, attributes, hold);
    if (error == 0) return fd;
    ::close(fd);
    errno = error;
    return -1;
}

// Gives up a device openHeld took; the exclusive flag would outlive the
// descriptor on a pseudo-terminal.
void letGo(int fd) {
    ioctl(fd, TIOCNXCL);
    ::close(fd);
}

} // namespace

TermiosPort::TermiosPort(EventLoop& loop, SerialPortListener& listener, LineErrorSource lineErrors)
    : loop_(loop), listener_(listener), lineErrors_(std::move(lineErrors)) {}

TermiosPort::~TermiosPort() {
    if (fd_ < 0) return;
    // Watches go before the descriptor they watch.
    readWatch_.reset();
    writeWatch_.reset();
    letGo(fd_);
}

bool TermiosPort::open(const std::string& device, const LineSettings& settings) {
    close();
    const LineParameters line = parseLineSettings(settings.settings);

    openProblem_ = {};
    termios attributes{};
    const int fd = openHeld(device, attributes, Hold::LockedAndExclusive);
    if (fd < 0) {
        openProblem_ = openFailureOf(device, errno);
        return false;
    }
    configureRawLine(attributes, line, settings.handshaking);
    if (!applyLine(fd, attributes) || tcflush(fd, TCIOFLUSH) != 0) {
        openProblem_ = openFailureOf(device, errno);
        letGo(fd);
        return false;
    }

    fd_ = fd;
    ++generation_;
    lastCounts_ = lineErrors_(fd_);
    readWatch_ = loop_.watchFd(fd_, FdDirection::Read, [this] { onReadable(); });
    writeWatch_ = loop_.watchFd(fd_, FdDirection::Write, [this] { onWritable(); });
    writeWatch_->setEnabled(false);
    return true;
}

// Without the exclusive hold: letting it go would clear the flag of a
// holder that a privileged probe got past.
PortAccess TermiosPort::probe(const std::string& device) {
    termios attributes{};
    const int fd = openHeld(device, attributes, Hold::Locked);
    if (fd < 0) return openFailureOf(device, errno);
    ::close(fd);
    return {};
}

void TermiosPort::close() {
    release();
}

void TermiosPort::release() {
    if (fd_ < 0) return;
    readWatch_->setEnabled(false);
    writeWatch_->setEnabled(false);
    loop_.post([watches = std::pair(std::move(readWatch_), std::move(writeWatch_))] {});
    letGo(fd_);
    fd_ = -1;
    pending_.clear();
    lastCounts_.reset();
}

void TermiosPort::hangUp() {
    release();
    loop_.post([this, alive = std::weak_ptr<bool>(alive_), generation = generation_] {
        if (!alive.expired() && generation == generation_ && !isOpen()) listener_.DevComm_HangUp();
    });
}

std::string TermiosPort::readAll() {
    std::string received;
    std::array<char, 4096> buffer{};
    while (isOpen() && received.size() < kMaxReadAtOnce) {
        const std::size_t wanted = std::min(buffer.size(), kMaxReadAtOnce - received.size());
        const ssize_t count = ::read(fd_, buffer.data(), wanted);
        if (count > 0) {
            received.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && wouldBlock(errno)) {
            break;
        } else {
            // End of file or EIO: the device is gone (its adapter unplugged,
            // the far side of a pseudo-terminal closed).
            hangUp();
        }
    }
    return received;
}

void TermiosPort::write(std::string_view text) {
    if (!isOpen())
        throw Error(codes::kPortNotOpen, kProgramSource,
                    "Operation valid only when the port is open");
    if (pending_.size() + text.size() > kMaxPendingOutput)
        throw Error(codes::kTransmitBufferFull, kProgramSource,
                    "Transmit buffer full: " + std::to_string(text.size()) +
                        " characters not sent, " + std::to_string(pending_.size()) +
                        " still waiting for the device");
    pending_.append(text);
    sendPending();
}

void TermiosPort::sendPending() {
    if (!isOpen()) return;
    if (!sendPendingOutput(pending_, [this](const char* data, std::size_t size) {
            return ::write(fd_, data, size);
        })) {
        hangUp();
        return;
    }
    writeWatch_->setEnabled(!pending_.empty());
}

void TermiosPort::discardInput() {
    if (isOpen()) tcflush(fd_, TCIFLUSH);
}

void TermiosPort::discardOutput() {
    pending_.clear();
    if (!isOpen()) return;
    writeWatch_->setEnabled(false);
    tcflush(fd_, TCOFLUSH);
}

void TermiosPort::onReadable() {
    const std::weak_ptr<bool> alive = alive_;
    const unsigned generation = generation_;
    listener_.DevComm_Receive();
    if (!alive.expired() && generation == generation_ && isOpen()) reportLineErrors();
}

void TermiosPort::onWritable() {
    sendPending();
}

void TermiosPort::reportLineErrors() {
    const std::optional<LineErrorCounts> counts = lineErrors_(fd_);
    const std::optional<LineErrorCounts> before = std::exchange(lastCounts_, counts);
    if (!counts || !before) return;

    const std::weak_ptr<bool> alive = alive_;
    const unsigned generation = generation_;
    for (const int code : lineErrorEvents(*before, *counts)) {
        // The listener may close or drop the port on any event.
        if (alive.expired() || generation != generation_ || !isOpen()) return;
        listener_.DevComm_CommEvent(code);
    }
}

} // namespace calvetor::capture
