/*
 * Puts the program's event-loop interface on Qt. Timers become QTimer objects, descriptor watches
 * become QSocketNotifier objects, and posted tasks become queued calls to a QObject that the loop
 * owns. Each callback is moved into a connection on an object its returned handle owns, so
 * destroying the handle ends its callbacks.
 */
#include "qt_event_loop.hpp"

#include <QSocketNotifier>
#include <QTimer>

namespace calvetor::capture {
namespace {

class QtTimer final : public Timer {
  public:
    explicit QtTimer(std::function<void()> onTimeout) {
        // PreciseTimer keeps millisecond accuracy, where the default coarse type lets Qt shift
        // timeouts.
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout,
                         [callback = std::move(onTimeout)] { callback(); });
    }
    void start(std::chrono::milliseconds interval) override { timer_.start(interval); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

  private:
    QTimer timer_;
};

class QtFdWatch final : public FdWatch {
  public:
    QtFdWatch(int fd, FdDirection direction, std::function<void()> onReady)
        : notifier_(fd, direction == FdDirection::Read ? QSocketNotifier::Read
                                                       : QSocketNotifier::Write) {
        QObject::connect(&notifier_, &QSocketNotifier::activated,
                         [callback = std::move(onReady)] { callback(); });
    }
    void setEnabled(bool enabled) override { notifier_.setEnabled(enabled); }

  private:
    QSocketNotifier notifier_;
};

} // namespace

std::unique_ptr<Timer> QtEventLoop::createTimer(std::function<void()> onTimeout) {
    return std::make_unique<QtTimer>(std::move(onTimeout));
}

std::unique_ptr<FdWatch> QtEventLoop::watchFd(int fd, FdDirection direction,
                                              std::function<void()> onReady) {
    return std::make_unique<QtFdWatch>(fd, direction, std::move(onReady));
}

void QtEventLoop::post(std::function<void()> task) {
    // The queued connection runs the task later, from the event loop of the thread tasks_ lives
    // on, and never inside post itself, even when post is called on that thread.
    QMetaObject::invokeMethod(&tasks_, std::move(task), Qt::QueuedConnection);
}

} // namespace calvetor::capture
