// SIGTERM and SIGINT as events of the loop: they arrive as data on a
// descriptor that the loop watches, so that the program stops between two
// events, never inside one.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

namespace calvetor::capture {

class StopSignals {
  public:
    // Blocks the two signals for this thread and every thread it starts
    // later: make it before any other thread.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // From now on `onStop` runs on the loop's thread for each signal. Needs
    // the application object.
    void watch(std::function<void()> onStop);

  private:
    int descriptor_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace calvetor::capture
