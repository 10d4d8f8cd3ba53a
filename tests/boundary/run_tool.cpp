/*
 * Starts a built program as a child process joined to three pipes, feeds it `input` and collects
 * its standard output and error, then waits for it to exit. One poll loop serves all three pipes,
 * so a child that writes a lot before it has read all of its input cannot stall against the
 * parent. The loop ends once both output pipes reach end of file. The status is the exit code, or
 * -1 when the child did not exit normally.
 */
#include "run_tool.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace {

void closeBoth(int pipe[2]) {
    close(pipe[0]);
    close(pipe[1]);
}

} // namespace

ToolRun runTool(const std::string& program, const std::vector<std::string>& arguments,
                const std::string& input) {
    int in[2], out[2], err[2];
    if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
    const std::string path = std::string(CALVETOR_BIN_DIR) + "/" + program;
    // In the child each pipe end is moved onto descriptors 0, 1 and 2 and every original is
    // closed, so the child's input reaches end of file as soon as the parent closes its write end.
    const pid_t child = fork();
    if (child == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        closeBoth(in);
        closeBoth(out);
        closeBoth(err);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        setenv("LC_ALL", "C", 1);
        execv(path.c_str(), argv.data());
        // Reached only when execv fails; _exit leaves the parent's copied stdio buffers and exit
        // handlers alone, and 127 is the status the caller then sees.
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // Non-blocking input makes write send only what the pipe can take and return, so the loop gets
    // back to draining output instead of waiting on a full pipe.
    fcntl(in[1], F_SETFL, O_NONBLOCK);

    ToolRun run;
    std::size_t written = 0;
    int inFd = in[1];
    // With nothing to send, the input is closed at once so the child sees end of input; poll
    // ignores the -1 slot.
    if (input.empty()) {
        close(inFd);
        inFd = -1;
    }
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        // An interrupted poll just goes round again; any other failure ends the loop with what was
        // collected so far.
        if (poll(fds, 3, -1) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[4096];
            const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
            } else {
                (i == 0 ? run.output : run.errors).append(buffer, static_cast<std::size_t>(got));
            }
        }
        if (fds[2].fd >= 0 && fds[2].revents != 0) {
            const ssize_t sent = write(fds[2].fd, input.data() + written, input.size() - written);
            if (sent > 0) written += static_cast<std::size_t>(sent);
            // A failed write, or one that completes the input, closes the pipe so the child sees
            // end of input.
            if (sent < 0 || written == input.size()) {
                close(fds[2].fd);
                fds[2].fd = -1;
            }
        }
    }
    if (fds[2].fd >= 0) close(fds[2].fd);
    int status = 0;
    waitpid(child, &status, 0);
    // A child killed by a signal gives -1, which no test expects as an exit code.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
