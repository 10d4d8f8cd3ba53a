/*
 * Starts the capture program as a child process with its own runtime folder and its standard error
 * sent to a file. It also waits on one inotify descriptor, plus any port descriptors, so a test
 * wakes when a watched folder changes or a port has bytes. ProgramActivity keeps every event it
 * has read, so count and countStartingWith answer over the whole run, not just since the last
 * wait. CapturedProcess owns the child's pid: crash, stop and wait reap the child and set pid_ to
 * -1, after which the destructor sends nothing. corpus reads a test message and documents lists
 * the XML files a run produced.
 */
#include "captured_process.hpp"

#include "test_support.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calvetor::capture::testing {

namespace fs = std::filesystem;

// Non-blocking lets readEvents drain the descriptor until read fails instead of blocking.
// Close-on-exec keeps the descriptor out of the program the test forks.
ProgramActivity::ProgramActivity() : inotify_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (inotify_ < 0) throw std::runtime_error("inotify");
}

ProgramActivity::~ProgramActivity() {
    close(inotify_);
}

// Close events for files opened without writing are included, so a test also sees a file the
// program only opened to read.
void ProgramActivity::watch(const std::string& folder) {
    constexpr std::uint32_t kChanges =
        IN_CREATE | IN_MODIFY | IN_MOVED_TO | IN_DELETE | IN_CLOSE_WRITE | IN_CLOSE_NOWRITE;
    if (inotify_add_watch(inotify_, folder.c_str(), kChanges) < 0)
        throw std::runtime_error("cannot watch " + folder);
}

// done is checked before every wait, so a condition that already holds returns true without
// polling. The time left is recomputed on each pass: with a 30000 ms limit and 29990 ms spent,
// poll waits at most 10 ms, and the next pass returns false. An interrupted poll loops back to
// done.
bool ProgramActivity::until(const std::function<bool()>& done, std::chrono::milliseconds limit,
                            std::vector<int> ports) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The inotify descriptor is always at index 0, which is why the hang-up scan below starts
        // at 1.
        std::vector<pollfd> waits{{inotify_, POLLIN, 0}};
        for (const int port : ports)
            waits.push_back({port, POLLIN, 0});
        if (poll(waits.data(), waits.size(), static_cast<int>(left.count())) < 0 && errno != EINTR)
            return false;
        // Events are drained on every pass, even when only a port woke poll, so the counts that
        // done may read stay current.
        readEvents();
        // A port whose other side is closed stays "ready": stop listening to it.
        for (std::size_t i = 1; i < waits.size(); ++i)
            if ((waits[i].revents & POLLHUP) && !(waits[i].revents & POLLIN))
                std::erase(ports, waits[i].fd);
    }
    return true;
}

// Counts every event read since construction. The mask matches when any of its bits is set in the
// event, so IN_CLOSE_WRITE | IN_CLOSE_NOWRITE counts either kind of close.
long ProgramActivity::count(const std::string& name, std::uint32_t mask) const {
    return std::count_if(events_.begin(), events_.end(), [&](const Event& event) {
        return event.name == name && (event.mask & mask) != 0;
    });
}

// Uses the same any-bit rule as count. Events on the watched folder itself carry an empty name,
// and an empty prefix matches them too.
long ProgramActivity::countStartingWith(const std::string& prefix, std::uint32_t mask) const {
    return std::count_if(events_.begin(), events_.end(), [&](const Event& event) {
        return event.name.starts_with(prefix) && (event.mask & mask) != 0;
    });
}

// Reads until read returns 0, or -1 once the non-blocking descriptor is empty. Each record is a
// fixed header followed by len bytes of padded name, so the next record starts that many bytes
// further on. A record with len 0 concerns the watched folder itself and is stored with an empty
// name.
void ProgramActivity::readEvents() {
    alignas(inotify_event) char buffer[16 * 1024];
    ssize_t length;
    while ((length = read(inotify_, buffer, sizeof buffer)) > 0) {
        for (const char* at = buffer; at < buffer + length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(at);
            events_.push_back({event->len > 0 ? event->name : "", event->mask});
            at += sizeof(inotify_event) + event->len;
        }
    }
}

std::string corpus(const std::string& name) {
    return readFile(CALVETOR_SOURCE_DIR "/tests/corpus/" + name);
}

// Only .xml files whose names begin with prefix are listed, and an empty prefix takes every XML
// file. The order is whatever the directory iteration gives, which the standard leaves
// unspecified.
std::vector<std::string> documents(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix) &&
            entry.path().extension() == ".xml")
            found.push_back(entry.path().string());
    return found;
}

// Any inherited XDG_RUNTIME_DIR is dropped, so only the value built from home reaches the program.
// envp points into the strings of environment, which stay alive until execve because the child
// execs inside this frame.
CapturedProcess::CapturedProcess(const std::string& home, const std::string& errorFile)
    : errors_(errorFile) {
    // The program's single-instance lock lies in its folder; a runtime
    // folder of its own keeps it off the user's in any case. Made before the
    // fork, which may only exec.
    std::vector<std::string> environment{"XDG_RUNTIME_DIR=" + home};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (!std::string_view(*variable).starts_with("XDG_RUNTIME_DIR="))
            environment.emplace_back(*variable);
    std::vector<char*> envp;
    for (std::string& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    const std::string program = CALVETOR_BIN_DIR "/calvetor-captured";
    // What an earlier run said must not be taken for this one's words.
    writeFile(errorFile, "");
    std::string homeArgument = home;
    char* argv[] = {const_cast<char*>("calvetor-captured"), const_cast<char*>("--home"),
                    homeArgument.data(), nullptr};
    // In the parent, pid_ holds the child. In the child, the error file is truncated again and
    // made standard error. If execve fails, the child exits with 127, which wait then reports as
    // 127.
    pid_ = fork();
    if (pid_ == 0) {
        const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, STDERR_FILENO);
        execve(program.c_str(), argv, envp.data());
        _exit(127);
    }
}

// Kills and reaps a child that is still owned, so no program outlives its test.
CapturedProcess::~CapturedProcess() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string CapturedProcess::output() const {
    return readFile(errors_);
}

// The line matches as a substring ending in a newline. said("ready") is also true for a line "not
// ready", and a last line without a newline is never matched.
bool CapturedProcess::said(const std::string& line) const {
    return output().find(line + "\n") != std::string::npos;
}

void CapturedProcess::pause() {
    kill(pid_, SIGSTOP);
}

void CapturedProcess::resume() {
    kill(pid_, SIGCONT);
}

// The process is reaped here, so it leaves no zombie, and pid_ -1 keeps the destructor from
// signalling a reused pid.
void CapturedProcess::crash() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

int CapturedProcess::stop() {
    kill(pid_, SIGTERM);
    return wait();
}

// A normal exit gives its code, so exit(3) returns 3. Death by a signal gives the signal number
// negated, so SIGTERM returns -15.
int CapturedProcess::wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

} // namespace calvetor::capture::testing
