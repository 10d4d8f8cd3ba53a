/*
 * Decides whether an input document may be taken by asking whether any process still holds it open
 * for writing. mayTake first asks for a read lease on the descriptor, which the kernel grants only
 * while no writer has the file open, and drops it at once. Where leases are switched off or
 * refused for another reason, every process's /proc/PID/fd is searched. Each descriptor's target
 * is matched by device and inode, and its access mode is read from /proc/PID/fdinfo.
 */
#include "input_file_gate.hpp"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool isNumber(const char* name) {
    if (*name == '\0') return false;
    for (; *name != '\0'; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

// The access mode of the "flags:" line (octal) of /proc/PID/fdinfo/FD.
bool openedForWriting(const std::string& fdinfo) {
    std::ifstream info(fdinfo);
    std::string line;
    while (std::getline(info, line)) {
        if (line.rfind("flags:", 0) != 0) continue;
        const std::size_t start = line.find_first_not_of(" \t", 6);
        // A flags line with nothing after it counts as no writer.
        if (start == std::string::npos) return false;
        unsigned long flags = 0;
        // Octal, e.g. "flags:\t0101" is 65; masked with O_ACCMODE it gives 1, O_WRONLY, so a
        // writer.
        std::from_chars(line.data() + start, line.data() + line.size(), flags, 8);
        const unsigned long mode = flags & O_ACCMODE;
        return mode == O_WRONLY || mode == O_RDWR;
    }
    return false;
}

} // namespace

bool OpenForWritingByAnyProcess(dev_t device, ino_t inode) {
    const std::unique_ptr<DIR, DirCloser> processes(::opendir("/proc"));
    if (!processes) return false;
    while (const dirent* process = ::readdir(processes.get())) {
        if (!isNumber(process->d_name)) continue;
        const std::string base = std::string("/proc/") + process->d_name;
        const std::unique_ptr<DIR, DirCloser> descriptors(::opendir((base + "/fd").c_str()));
        if (!descriptors) continue; // another user's process, or gone
        while (const dirent* descriptor = ::readdir(descriptors.get())) {
            if (!isNumber(descriptor->d_name)) continue;
            struct stat target {};
            // stat follows the fd link to the open file itself, so device and inode match the
            // document even after a rename.
            if (::stat((base + "/fd/" + descriptor->d_name).c_str(), &target) != 0) continue;
            if (target.st_dev != device || target.st_ino != inode) continue;
            if (openedForWriting(base + "/fdinfo/" + descriptor->d_name)) return true;
        }
    }
    return false;
}

bool SystemInputFileGate::mayTake(const std::string&, int fd) {
    if (useLeases_) {
        // The lease is granted only when no process has the file open for writing; it is dropped
        // at once so later writers are not held up.
        if (::fcntl(fd, F_SETLEASE, F_RDLCK) == 0) {
            ::fcntl(fd, F_SETLEASE, F_UNLCK);
            return true;
        }
        // EAGAIN is the kernel's answer that a writer holds it; other errors (not the owner, no
        // lease support) fall through to the /proc search.
        if (errno == EAGAIN) return false;
    }
    struct stat status {};
    // fstat on the held descriptor names the very file that was opened.
    return ::fstat(fd, &status) == 0 && !OpenForWritingByAnyProcess(status.st_dev, status.st_ino);
}

} // namespace calvetor::capture
