// What the channels need of an event loop: timers, watches on file
// descriptors and a way for other threads to hand work back to the loop. The
// programs drive them with Qt's event loop; the tests with a fake clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace calvetor::capture {

// A repeating timer: while active it fires every interval until stopped.
// Starting an active timer restarts its interval.
class Timer {
  public:
    virtual ~Timer() = default;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

// Watches a file descriptor for readiness while enabled.
class FdWatch {
  public:
    virtual ~FdWatch() = default;
    virtual void setEnabled(bool enabled) = 0;
};

enum class FdDirection { Read, Write };

class EventLoop {
  public:
    virtual ~EventLoop() = default;

    // `onTimeout` runs on the loop's thread; it may stop or restart its own
    // timer. The timer is created stopped.
    virtual std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) = 0;

    // `onReady` runs on the loop's thread whenever `fd` is ready in
    // `direction` (for reading: also on hang-up and errors). Created enabled.
    virtual std::unique_ptr<FdWatch> watchFd(int fd, FdDirection direction,
                                             std::function<void()> onReady) = 0;

    // Runs `task` on the loop's thread soon, after the work in hand. Safe to
    // call from any thread.
    virtual void post(std::function<void()> task) = 0;
};

} // namespace calvetor::capture
