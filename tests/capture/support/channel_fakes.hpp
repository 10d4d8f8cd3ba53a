// Fakes for the channel tests: an event loop on a virtual clock, serial
// ports fed by the test, a port directory, and recorders of what the
// channels hand on and show.
#pragma once

#include "app/event_loop.hpp"
#include "app/user_prompt.hpp"
#include "channels/channel_view.hpp"
#include "channels/input_document_steps.hpp"
#include "channels/input_file_gate.hpp"
#include "channels/message_handler.hpp"
#include "channels/port_directory.hpp"
#include "channels/serial_port.hpp"
#include "settings/comm_params.hpp"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace calvetor::capture::testing {

// Time stands still until advance() moves it; due timers then fire in time
// order (in start order at equal times), each seeing the clock at its due
// time. Posted tasks run on advance() and runPending(); other threads may
// post, and a test may wait for them to.
class FakeEventLoop final : public EventLoop {
  public:
    std::unique_ptr<Timer> createTimer(std::function<void()> onTimeout) override;
    std::unique_ptr<FdWatch> watchFd(int fd, FdDirection direction,
                                     std::function<void()> onReady) override;
    void post(std::function<void()> task) override;

    void advance(std::chrono::milliseconds by);
    void advance(long milliseconds) { advance(std::chrono::milliseconds(milliseconds)); }
    void runPending();
    // Waits until a task is posted and not yet run; false when `limit`
    // passes first (it only bounds a failure).
    bool waitForPosted(std::chrono::milliseconds limit);
    long now() const { return now_; }

  private:
    class FakeTimer;
    friend class FakeTimer;
    FakeTimer* nextDue(long until) const;

    long now_ = 0;
    std::uint64_t starts_ = 0;
    std::set<FakeTimer*> timers_;
    std::mutex postedMutex_;
    std::condition_variable postedChanged_;
    std::deque<std::function<void()>> posted_;
};

// A port whose device is the test: receive() delivers a chunk.
class FakeSerialPort final : public SerialPort {
  public:
    explicit FakeSerialPort(SerialPortListener& listener) : listener_(listener) {}

    bool open(const std::string& device, const LineSettings& settings) override;
    void close() override { open_ = connecting_ = false; }
    bool isOpen() const override { return open_; }
    bool connecting() const override { return connecting_; }
    std::string readAll() override { return std::exchange(pending_, {}); }
    void write(std::string_view text) override {
        if (onWrite) onWrite(text);
        written.emplace_back(text);
    }
    void discardInput() override { pending_.clear(); }
    void discardOutput() override { ++outputDiscards; }

    void receive(const std::string& chunk);
    // Bytes that came while the loop was busy: waiting, not yet announced.
    void arriveUnannounced(const std::string& chunk) { pending_ += chunk; }
    void commEvent(int code) { listener_.DevComm_CommEvent(code); }
    void hangUp();
    // A port opened with opensConnecting set is connected now.
    void connect();

    bool opensSucceed = true;
    bool opensConnecting = false; // as a network port: connected later

    int opens = 0;
    std::string device;
    LineSettings settings;
    std::vector<std::string> written;
    int outputDiscards = 0;
    std::function<void(std::string_view)> onWrite; // runs before the text is kept

  private:
    SerialPortListener& listener_;
    bool open_ = false;
    bool connecting_ = false;
    std::string pending_;
};

// The ports the channels made, in the order made (channel order).
class FakePorts {
  public:
    SerialPortFactory factory();
    FakeSerialPort& operator[](int index) { return *ports_.at(static_cast<std::size_t>(index)); }
    // How many were made: a program started again makes four more.
    int count() const { return static_cast<int>(ports_.size()); }

  private:
    std::vector<FakeSerialPort*> ports_;
};

// COM numbers lead to /dev/ttyS<n-1> unless linked elsewhere; a device
// exists while it is plugged in.
class FakePortDirectory final : public PortDirectory {
  public:
    std::string devicePath(const std::string& commPort) const override;
    bool exists(const std::string& commPort) const override;
    bool sameDevice(const std::string& a, const std::string& b) const override {
        return devicePath(a) == devicePath(b);
    }

    void plugIn(const std::string& device) { present_.insert(device); }
    void unplug(const std::string& device) { present_.erase(device); }
    void link(const std::string& comNumber, const std::string& device) {
        links_[comNumber] = device;
    }

  private:
    std::set<std::string> present_;
    std::map<std::string, std::string> links_;
};

class RecordingMessageHandler final : public MessageHandler {
  public:
    void JournalMessage(int channelIndex, const std::string& message) override {
        journalled.emplace_back(channelIndex, message);
    }
    void ParseDataDevice(int channelIndex, const std::string& message) override {
        messages.emplace_back(channelIndex, message);
        if (onMessage) onMessage(message);
    }
    void KeepIncompleteMessage(int channelIndex, const std::string& message,
                               const std::string& why) override {
        incomplete.push_back({channelIndex, message, why});
    }
    void OrderTaken(int channelIndex, const OrderPatient& patient) override {
        orders.emplace_back(channelIndex, patient);
    }
    struct Incomplete {
        int channelIndex;
        std::string message;
        std::string why;
    };
    std::vector<std::pair<int, std::string>> journalled;
    std::vector<std::pair<int, std::string>> messages;
    std::vector<Incomplete> incomplete;
    std::vector<std::pair<int, OrderPatient>> orders;
    std::function<void(const std::string&)> onMessage; // runs inside the call
};

class RecordingChannelView final : public ChannelView, public AppView {
  public:
    void showProgress(int channelIndex, int value) override {
        progress.at(static_cast<std::size_t>(channelIndex)).push_back(value);
    }
    void showPortState(int channelIndex, const PortStateLabel& label) override {
        labels.at(static_cast<std::size_t>(channelIndex)).push_back(label);
    }
    void enableGetData(int channelIndex, bool enabled) override {
        getDataEnabled.at(static_cast<std::size_t>(channelIndex)) = enabled;
    }
    void ShowAppWindow() override { ++windowShown; }

    std::optional<PortStateLabel> lastLabel(int index) const;

    std::array<std::vector<int>, kChannelCount> progress;
    std::array<std::vector<PortStateLabel>, kChannelCount> labels;
    std::array<std::optional<bool>, kChannelCount> getDataEnabled;
    int windowShown = 0;
};

// Refuses the documents the test holds open; with `askTheSystem`, also
// those the kernel shows a writer of.
class FakeInputFileGate final : public InputFileGate {
  public:
    bool mayTake(const std::string& path, int fd) override {
        return !heldOpen.contains(path) && (!askTheSystem || system_.mayTake(path, fd));
    }
    std::set<std::string> heldOpen;
    bool askTheSystem = false;

  private:
    SystemInputFileGate system_;
};

// Load and translation as the test decides; the translation gives
// `command`.
class FakeInputSteps final : public InputDocumentSteps {
  public:
    bool LoadInputXMLFile(const std::string& filePath, std::string_view bytes) override {
        loaded.push_back(filePath);
        loadedBytes.emplace_back(bytes);
        if (duringLoad) duringLoad();
        return loads;
    }
    std::optional<std::string> ProcessInputXMLFile() override {
        if (!translates) return std::nullopt;
        return command;
    }
    OrderPatient patient() const override { return orderPatient; }
    ErrorInfo lastFailure() const override {
        return {codes::kInputDocumentNotLoaded, "clsCommParams", "XML Document failed to load."};
    }

    bool loads = true;
    bool translates = true;
    std::string command = "\x02"
                          "COMMAND\r\n\x03";
    OrderPatient orderPatient;
    std::vector<std::string> loaded;
    std::vector<std::string> loadedBytes;
    std::function<void()> duringLoad;
};

} // namespace calvetor::capture::testing
