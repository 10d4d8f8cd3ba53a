// Pieces of the tests where another user is involved: a writer process that
// runs as nobody or as this process's user, this process acting as nobody
// for a while, and a folder that lets nothing leave it. They need root;
// callers skip without it.
#pragma once

#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace calvetor::capture::testing {

inline bool runningAsRoot() {
    return ::geteuid() == 0;
}

// `cat > PATH`, run as nobody through setpriv or as this process's user,
// writing what the test hands it.
class WriterProcess {
  public:
    WriterProcess(const std::string& path, bool asNobody);
    ~WriterProcess();
    WriterProcess(const WriterProcess&) = delete;
    WriterProcess& operator=(const WriterProcess&) = delete;

    void write(const std::string& bytes);
    // Ends its input and waits for it to close the file and exit.
    void finish();

  private:
    pid_t pid_ = -1;
    int input_ = -1;
};

// This process acts as nobody (its effective user and group) until the
// guard goes; the real user stays root, so the guard can give it back.
class ActingAsNobody {
  public:
    ActingAsNobody();
    ~ActingAsNobody();
    ActingAsNobody(const ActingAsNobody&) = delete;
    ActingAsNobody& operator=(const ActingAsNobody&) = delete;

  private:
    std::vector<gid_t> groups_;
};

// A folder from which no file can be deleted or moved while locked: for
// root, whom permissions do not stop, the append-only attribute (files may
// still be added); otherwise no write permission.
class LockedFolder {
  public:
    explicit LockedFolder(std::string path) : path_(std::move(path)) {}
    ~LockedFolder() { set(false); }
    LockedFolder(const LockedFolder&) = delete;
    LockedFolder& operator=(const LockedFolder&) = delete;
    // False when the file system cannot lock it.
    bool set(bool locked);

  private:
    std::string path_;
};

} // namespace calvetor::capture::testing
