// calvetor-captured run by a test as a clinic runs it: the program in a
// folder of its own with its standard error kept in a file, and the watch
// that wakes the test when the program acts.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace calvetor::capture::testing {

// Wakes the test when the program acts: a file changes in a watched folder
// (its standard error, a document, an input document it looked at) or a
// port has bytes for the instrument. The deadlines only bound a failure.
class ProgramActivity {
  public:
    struct Event {
        std::string name;
        std::uint32_t mask;
    };

    ProgramActivity();
    ~ProgramActivity();
    ProgramActivity(const ProgramActivity&) = delete;
    ProgramActivity& operator=(const ProgramActivity&) = delete;

    void watch(const std::string& folder);

    // Checks `done` after every change until it holds; false when `limit`
    // passes first. `ports` are descriptors (pty masters, sockets) whose
    // bytes `done` reads.
    bool until(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::milliseconds(30000),
               std::vector<int> ports = {});

    // How many events of `mask` named `name` came so far.
    long count(const std::string& name, std::uint32_t mask) const;
    // The same for every name that begins with `prefix`.
    long countStartingWith(const std::string& prefix, std::uint32_t mask) const;

  private:
    void readEvents();

    int inotify_;
    std::vector<Event> events_;
};

// A message of the corpus.
std::string corpus(const std::string& name);
// The documents in `folder` whose names begin with `prefix`.
std::vector<std::string> documents(const std::string& folder, const std::string& prefix);

// The program serving the folder `home`, its standard error kept in
// `errorFile`.
class CapturedProcess {
  public:
    CapturedProcess(const std::string& home, const std::string& errorFile);
    ~CapturedProcess();
    CapturedProcess(const CapturedProcess&) = delete;
    CapturedProcess& operator=(const CapturedProcess&) = delete;

    std::string output() const;
    bool said(const std::string& line) const;
    // The program held still (a busy or swapping machine) and let go.
    void pause();
    void resume();
    // The program dies at once, as by a power cut.
    void crash();
    // SIGTERM; the exit status (minus the signal that ended it).
    int stop();
    // The exit status of a program that ends by itself.
    int wait();

  private:
    std::string errors_;
    pid_t pid_ = -1;
};

} // namespace calvetor::capture::testing
