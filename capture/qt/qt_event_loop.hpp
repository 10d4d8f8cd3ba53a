// The channels' event loop on Qt's: QTimer, QSocketNotifier and queued calls
// to the thread of the application object.
#pragma once

#include "app/event_loop.hpp"

#include <QObject>

namespace calvetor::capture {

// Needs a QCoreApplication (or QApplication) for as long as it is used.
class QtEventLoop final : public EventLoop {
  public:
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override;
    std::unique_ptr<FdWatch> watchFd(int fd, FdDirection direction,
                                     std::function<void()> onReady) override;
    // Tasks still queued when the loop goes are dropped with it: they would
    // reach objects that are gone.
    void post(std::function<void()> task) override;

  private:
    QObject tasks_; // the queued tasks' receiver, on the loop's thread
};

} // namespace calvetor::capture
