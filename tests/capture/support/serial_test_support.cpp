#include "serial_test_support.hpp"

#include <QTimer>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace calvetor::capture::testing {
namespace {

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
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[PATH_MAX];
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal");
    slave_ = name;
    termios attributes{};
    tcgetattr(master_, &attributes);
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
        if (count <= 0) throw std::runtime_error("master write failed");
        done += static_cast<std::size_t>(count);
    }
}

std::string PtyPair::readAvailable() {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = read(master_, buffer, sizeof buffer);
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

} // namespace calvetor::capture::testing
