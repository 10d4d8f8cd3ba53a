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

} // namespace

TermiosPort::TermiosPort(EventLoop& loop, SerialPortListener& listener, LineErrorSource lineErrors)
    : loop_(loop), listener_(listener), lineErrors_(std::move(lineErrors)) {}

TermiosPort::~TermiosPort() {
    if (fd_ < 0) return;
    // Watches go before the descriptor they watch.
    readWatch_.reset();
    writeWatch_.reset();
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
}

bool TermiosPort::open(const std::string& device, const LineSettings& settings) {
    close();
    const LineParameters line = parseLineSettings(settings.settings);

    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios attributes{};
    // TIOCEXCL keeps every other program out except privileged ones; the lock
    // also keeps out another port of this program or another instance of it,
    // whoever runs them.
    if (tcgetattr(fd, &attributes) != 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ioctl(fd, TIOCEXCL) != 0) {
        ::close(fd);
        return false;
    }
    configureRawLine(attributes, line, settings.handshaking);
    if (!applyLine(fd, attributes) || tcflush(fd, TCIOFLUSH) != 0) {
        // The flag would outlive this descriptor on a pseudo-terminal.
        ioctl(fd, TIOCNXCL);
        ::close(fd);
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

void TermiosPort::close() {
    release();
}

void TermiosPort::release() {
    if (fd_ < 0) return;
    readWatch_->setEnabled(false);
    writeWatch_->setEnabled(false);
    loop_.post([watches = std::pair(std::move(readWatch_), std::move(writeWatch_))] {});
    ioctl(fd_, TIOCNXCL);
    ::close(fd_);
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
