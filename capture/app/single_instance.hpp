// One running capture program per user, the window and the headless program
// alike: the first one holds a lock on a file in the user's runtime folder
// ($XDG_RUNTIME_DIR, else /tmp) for as long as it runs; the system releases
// it when the process ends, however it ends.
#pragma once

#include <string>

namespace calvetor::capture {

class SingleInstance {
  public:
    // Takes the lock when it is free; `lockName` is the lock file's name.
    explicit SingleInstance(const std::string& lockName = "CalvetorCapture.lock");
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // False when another process of this user holds the lock.
    bool isFirst() const { return fd_ >= 0; }
    const std::string& lockPath() const { return path_; }

  private:
    std::string path_;
    int fd_ = -1;
};

// "The Calvetor Capture application is already running."
std::string alreadyRunningText();

} // namespace calvetor::capture
