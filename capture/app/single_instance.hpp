// One running capture program per user (the window) or per program folder
// (the headless program, so that one machine serves several folders): the
// first one holds a lock on a file in the user's runtime folder
// ($XDG_RUNTIME_DIR, else /tmp) or in the program folder for as long as it
// runs; the system releases it when the process ends, however it ends.
#pragma once

#include <string>

namespace calvetor::capture {

inline constexpr const char* kLockFileName = "CalvetorCapture.lock";

// A lock file named by its whole path.
struct LockFilePath {
    std::string path;
};

class SingleInstance {
  public:
    // Takes the lock of the user's runtime folder when it is free; `lockName`
    // is the lock file's name.
    explicit SingleInstance(const std::string& lockName = kLockFileName);
    // Takes the lock of `lockFile` when it is free.
    explicit SingleInstance(LockFilePath lockFile);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process holds the lock.
    bool isFirst() const { return fd_ >= 0; }
    const std::string& lockPath() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

// "The Calvetor Capture application is already running."
std::string alreadyRunningText();

} // namespace calvetor::capture
