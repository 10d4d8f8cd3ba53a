/*
 * Lets tests act on files as another user. WriterProcess runs cat, optionally under setpriv as
 * nobody, and feeds it through a pipe; ActingAsNobody switches this process's effective ids for
 * one scope. LockedFolder makes a folder unwritable, choosing how by whether the process runs as
 * root.
 */
#include "other_users.hpp"

#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <linux/fs.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace calvetor::capture::testing {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

} // namespace

WriterProcess::WriterProcess(const std::string& path, bool asNobody) {
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    std::vector<std::string> arguments;
    if (asNobody)
        arguments = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                     "--"};
    // The path goes in as $0 of sh -c rather than inside the command text, so the shell never
    // parses it; exec then replaces the shell with cat.
    for (const char* word : {"/bin/sh", "-c", "exec cat > \"$0\""})
        arguments.emplace_back(word);
    arguments.push_back(path);
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] must be an absolute path.
    const int failure = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    input_ = pipeEnds[1];
    if (failure != 0) throw std::runtime_error("the writer did not start");
}

WriterProcess::~WriterProcess() {
    finish();
}

void WriterProcess::write(const std::string& bytes) {
    if (::write(input_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        throw std::runtime_error("the writer took no input");
}

// Closing the input gives cat end of file, and waiting for it means the file is complete when
// finish returns; later calls do nothing more.
void WriterProcess::finish() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

ActingAsNobody::ActingAsNobody() {
    groups_.resize(static_cast<std::size_t>(::getgroups(0, nullptr)));
    ::getgroups(static_cast<int>(groups_.size()), groups_.data());
    // The group changes before the user because, once the effective user is nobody, the process
    // may no longer change its group.
    if (::setgroups(0, nullptr) != 0 || ::setegid(kNoGroup) != 0 || ::seteuid(kNobody) != 0)
        throw std::runtime_error("cannot act as nobody");
}

// Root is regained first, since only root may reset the group and the supplementary groups; user
// and group go back to 0, not to the values held before construction.
ActingAsNobody::~ActingAsNobody() {
    ::seteuid(0);
    ::setegid(0);
    ::setgroups(groups_.size(), groups_.data());
    // A change of user made the process undumpable, which hides /proc/self.
    ::prctl(PR_SET_DUMPABLE, 1);
}

bool LockedFolder::set(bool locked) {
    // Without root, removing the write bits is enough; root ignores them, so as root the
    // append-only attribute is set or cleared instead, keeping the other attribute flags. False
    // when the folder cannot be opened or either ioctl fails.
    if (::geteuid() != 0) return ::chmod(path_.c_str(), locked ? 0555 : 0755) == 0;
    const int folder = ::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    int flags = 0;
    bool done = ::ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = locked ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        done = ::ioctl(folder, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(folder);
    return done;
}

} // namespace calvetor::capture::testing
