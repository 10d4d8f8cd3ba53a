#include "serial_test_support.hpp"

#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace calvetor::capture::testing {
namespace {

// QCoreApplication keeps referring to argc and argv for as long as it lives, so they sit at
// namespace scope rather than on the constructor's stack.
int applicationArgc = 1;
char applicationName[] = "capture_tests";
char* applicationArgv[] = {applicationName, nullptr};

} // namespace

QtLoop::QtLoop()
    : application_(std::make_unique<QCoreApplication>(applicationArgc, applicationArgv)) {}

QtLoop::~QtLoop() {
    // Work that ports posted (watches let go of) runs before the application goes.
    QCoreApplication::processEvents();
}

bool QtLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    // The timer fires every 5 ms so that a WaitForMoreEvents call returns even when nothing else
    // happens, letting `done` and the deadline be checked again; without it the loop could sleep
    // far past the limit.
    QTimer wakeUp; // bounds every wait below
    wakeUp.start(std::chrono::milliseconds(5));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void QtLoop::runPending() {
    QCoreApplication::processEvents();
}

PtyPair::PtyPair() {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal; O_NONBLOCK
    // lets readAvailable stop when nothing is waiting.
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[PATH_MAX];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slave_ = name;
    termios attributes{};
    tcgetattr(master_, &attributes);
    // Raw mode sets the pair's line settings so bytes pass unchanged, with no echo and no CR or LF
    // translation, which tests comparing exact bytes rely on.
    cfmakeraw(&attributes);
    tcsetattr(master_, TCSANOW, &attributes);
}

PtyPair::~PtyPair() {
    closeMaster();
}

void PtyPair::closeMaster() {
    if (master_ >= 0) close(master_);
    master_ = -1;
}

void PtyPair::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t count = write(master_, bytes.data() + done, bytes.size() - done);
        // A return of zero or less, including a full buffer on this non-blocking descriptor,
        // throws instead of retrying.
        if (count <= 0) throw std::runtime_error("master write failed");
        done += static_cast<std::size_t>(count);
    }
}

std::string PtyPair::readAvailable() {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
        // Stops at the first read that gives nothing: no bytes are waiting, or the slave side has
        // closed.
        if (count <= 0) return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

std::string allByteValues() {
    std::string bytes;
    for (int value = 0; value < 256; ++value)
        bytes += static_cast<char>(value);
    return bytes;
}

LoopbackServer::LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The zeroed address leaves the port at 0, so bind lets the system pick one; getsockname then
    // reads the chosen port back into `address`.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listener_, 4) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no loopback server");
    port_ = ntohs(address.sin_port);
}

unsigned short freeLoopbackPort() {
    // The temporary server's listener closes when it goes, which leaves its port unused for the
    // test to hand out.
    return LoopbackServer().port();
}

LoopbackServer::~LoopbackServer() {
    closeConnection();
    close(listener_);
}

bool LoopbackServer::accept() {
    // A held connection is kept; with none waiting, the non-blocking accept4 returns -1 and this
    // answers false.
    if (connection_ < 0)
        connection_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    return connection_ >= 0;
}

void LoopbackServer::send(const std::string& bytes) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; a short send
    // throws as well.
    if (::send(connection_, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("loopback server: send");
}

std::string LoopbackServer::receiveAvailable() {
    std::string bytes;
    char buffer[4096];
    ssize_t count;
    // Ends on the first recv that returns zero (the peer closed) or less (nothing waiting); with
    // no connection it returns empty at once.
    while (connection_ >= 0 && (count = recv(connection_, buffer, sizeof buffer, 0)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(count));
    return bytes;
}

void LoopbackServer::closeConnection() {
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
}

} // namespace calvetor::capture::testing
