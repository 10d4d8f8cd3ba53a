/*
 * Stands in for the event loop, serial ports, port directory and view that the channels use, so a
 * test drives time and input by hand. FakeEventLoop keeps a set of live timers; each timer adds
 * itself on construction and removes itself in its destructor. advance fires the earliest due
 * timer one at a time while moving the virtual clock. Posted tasks sit in a mutex-guarded queue,
 * so other threads may post while the test thread runs them. FakeSerialPort turns test calls into
 * listener callbacks, and FakePorts records every port its factory makes.
 */
#include "channel_fakes.hpp"

#include "channels/network_address.hpp"

#include <algorithm>
#include <cctype>

namespace calvetor::capture {

namespace testing {

// due_, order_ and active_ are public so that nextDue can read them. A stopped timer keeps its due
// time, but nextDue skips it until start sets a fresh one from now.
class FakeEventLoop::FakeTimer final : public Timer {
  public:
    FakeTimer(FakeEventLoop& loop, std::function<void()> onTimeout)
        : loop_(loop), onTimeout_(std::move(onTimeout)) {
        loop_.timers_.insert(this);
    }
    ~FakeTimer() override { loop_.timers_.erase(this); }

    // order_ comes from a counter shared by the loop, so of two timers due at the same
    // millisecond, the one started earlier fires first.
    void start(std::chrono::milliseconds interval) override {
        interval_ = interval.count();
        due_ = loop_.now_ + interval_;
        order_ = ++loop_.starts_;
        active_ = true;
    }
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    // The due time moves on by one interval before the callback runs, so a callback that stops or
    // restarts the timer has the last word. For example, with interval 100 started at 0,
    // advance(250) fires at 100 and 200, then leaves the clock at 250.
    void fire() {
        due_ += interval_;
        order_ = ++loop_.starts_;
        onTimeout_();
    }

    long due_ = 0;
    std::uint64_t order_ = 0;
    bool active_ = false;

  private:
    FakeEventLoop& loop_;
    std::function<void()> onTimeout_;
    long interval_ = 0;
};

namespace {
// Descriptor watches never fire here; tests feed ports through FakeSerialPort instead.
class NoFdWatch final : public FdWatch {
  public:
    void setEnabled(bool) override {}
};
} // namespace

std::unique_ptr<Timer> FakeEventLoop::createTimer(std::function<void()> onTimeout) {
    return std::make_unique<FakeTimer>(*this, std::move(onTimeout));
}

std::unique_ptr<FdWatch> FakeEventLoop::watchFd(int, FdDirection, std::function<void()>) {
    return std::make_unique<NoFdWatch>();
}

// A linear scan that returns null when no active timer is due by until.
FakeEventLoop::FakeTimer* FakeEventLoop::nextDue(long until) const {
    FakeTimer* next = nullptr;
    for (FakeTimer* timer : timers_) {
        if (!timer->active_ || timer->due_ > until) continue;
        if (next == nullptr || timer->due_ < next->due_ ||
            (timer->due_ == next->due_ && timer->order_ < next->order_))
            next = timer;
    }
    return next;
}

// Posted tasks run first. Then each due timer fires with now_ set to its due time, and tasks it
// posted run before the next timer is chosen. This is why timers started by a callback within the
// span also fire. The clock ends at until even when no timer was due.
void FakeEventLoop::advance(std::chrono::milliseconds by) {
    const long until = now_ + by.count();
    runPending();
    while (FakeTimer* timer = nextDue(until)) {
        now_ = timer->due_;
        timer->fire();
        runPending();
    }
    now_ = until;
}

void FakeEventLoop::post(std::function<void()> task) {
    {
        const std::lock_guard lock(postedMutex_);
        posted_.push_back(std::move(task));
    }
    postedChanged_.notify_all();
}

// Tasks are taken one at a time under the lock and run without it. A task may therefore post more
// tasks, which run in the same call, and posting threads are not blocked while a task runs.
void FakeEventLoop::runPending() {
    for (;;) {
        std::function<void()> task;
        {
            const std::lock_guard lock(postedMutex_);
            if (posted_.empty()) return;
            task = std::move(posted_.front());
            posted_.pop_front();
        }
        task();
    }
}

// Returns true at once if a task is already queued.
bool FakeEventLoop::waitForPosted(std::chrono::milliseconds limit) {
    std::unique_lock lock(postedMutex_);
    return postedChanged_.wait_for(lock, limit, [this] { return !posted_.empty(); });
}

// Every attempt is counted, and the device and settings are recorded even when the open fails. Any
// pending input is discarded.
bool FakeSerialPort::open(const std::string& openedDevice, const LineSettings& lineSettings) {
    ++opens;
    device = openedDevice;
    settings = lineSettings;
    pending_.clear();
    open_ = opensSucceed;
    connecting_ = open_ && opensConnecting;
    return open_;
}

void FakeSerialPort::connect() {
    connecting_ = false;
    listener_.DevComm_Connected();
}

// The listener is called synchronously, after the bytes are added to what readAll will return.
void FakeSerialPort::receive(const std::string& chunk) {
    pending_ += chunk;
    listener_.DevComm_Receive();
}

void FakeSerialPort::hangUp() {
    open_ = false;
    connecting_ = false;
    listener_.DevComm_HangUp();
}

SerialPortFactory FakePorts::factory() {
    return [this](SerialPortListener& listener) {
        auto port = std::make_unique<FakeSerialPort>(listener);
        ports_.push_back(port.get());
        return port;
    };
}

// "", a path starting with '/' and a network name come back unchanged, and a linked number returns
// its device. Otherwise "3" gives /dev/ttyS2; std::stoi throws on text that is not a number.
std::string FakePortDirectory::devicePath(const std::string& commPort) const {
    if (commPort.empty() || commPort.front() == '/' || isNetworkPortName(commPort)) return commPort;
    if (const auto link = links_.find(commPort); link != links_.end()) return link->second;
    return "/dev/ttyS" + std::to_string(std::stoi(commPort) - 1);
}

bool FakePortDirectory::exists(const std::string& commPort) const {
    return present_.contains(devicePath(commPort));
}

// at throws for an index outside the channels. The result is nullopt before any label has been
// shown.
std::optional<PortStateLabel> RecordingChannelView::lastLabel(int index) const {
    const auto& shown = labels.at(static_cast<std::size_t>(index));
    if (shown.empty()) return std::nullopt;
    return shown.back();
}

} // namespace testing
} // namespace calvetor::capture
