// The running program's status, kept in "status.json" in its program folder
// for anyone to read (a monitoring check, `calvetor-captured --status`):
// per channel its model, port state, last document, documents today,
// documents waiting in Unsent/ and the last delivery error; and the
// program's start time, version and process id. The file is replaced in one
// step at every change, at most once a second, beside the loop; it is
// removed when the program stops.
#pragma once

#include "app/clock.hpp"
#include "app/event_loop.hpp"
#include "app/task_queue.hpp"
#include "channels/channel_view.hpp"
#include "program/delivery_status.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace calvetor::capture {

inline constexpr const char* kStatusFileName = "status.json";

// A channel as the status shows it.
struct ChannelStatus {
    std::string model;
    bool active = false;
    std::string port;       // the port-state label's text
    bool connected = false; // the label says "Connected"
    struct Document {
        LocalDateTime time;
        std::string name;
        std::string destination;
    };
    std::optional<Document> lastDocument;
    LocalDateTime today; // the day documentsToday counts
    int documentsToday = 0;
    int waiting = 0;
    std::optional<LocalDateTime> oldestWaiting;
    int objectsWaiting = 0;  // DICOM object sets kept for another attempt
    int awaitingPatient = 0; // DICOM object sets kept until a patient is chosen
    struct Failure {
        LocalDateTime time;
        std::string text;
    };
    std::optional<Failure> lastError;
};

// The model and "Active" setting of channel `index`, as saved now.
struct ChannelSettingsView {
    std::string model;
    bool active = false;
};

// Shows the channels on the front end's view, and keeps their states.
class ProgramStatus final : public ChannelView, public DeliveryStatus {
  public:
    ProgramStatus(EventLoop& loop, ChannelView& view, const Clock& clock, std::string programFolder,
                  std::function<ChannelSettingsView(int)> settingsOf);
    ~ProgramStatus() override;

    // Runs when a channel's port connects after it was not connected.
    void setOnPortConnected(std::function<void(int)> onConnected) {
        onPortConnected_ = std::move(onConnected);
    }

    // Runs on the loop's thread after every change of a channel's status.
    void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

    // Writes the file now; then at every change.
    void start();
    // Removes the file: no program runs for the folder.
    void stop();
    // Waits until the file holds what was written so far.
    void flush() { writer_->drain(); }

    const ChannelStatus& channel(int index) const {
        return channels_.at(static_cast<std::size_t>(index));
    }
    const std::array<ChannelStatus, kChannelCount>& channels() const { return channels_; }
    std::string json() const;

    void showProgress(int channelIndex, int value) override;
    void showPortState(int channelIndex, const PortStateLabel& label) override;
    void enableGetData(int channelIndex, bool enabled) override;

    void delivered(int deviceNumber, const LocalDateTime& when, const std::string& name,
                   const std::string& destination, bool fromOutbox) override;
    void notDelivered(int deviceNumber, const LocalDateTime& when, const std::string& failure,
                      const std::string& keptAs) override;
    void waiting(const std::vector<WaitingDocument>& documents) override;
    void keptObjects(const std::vector<KeptObjectSet>& sets) override;
    // Shown by the front end; the file does not name patients.
    void patientChanged(int) override { changed(); }

  private:
    ChannelStatus* channelOf(int deviceNumber);
    void changed();
    // The channels' model and "Active" as saved, and the count of a new day.
    void refresh();
    void write();

    EventLoop& loop_;
    ChannelView& view_;
    const Clock& clock_;
    std::string path_;
    std::function<ChannelSettingsView(int)> settingsOf_;
    std::function<void(int)> onPortConnected_;
    std::function<void()> onChanged_;
    LocalDateTime started_;
    std::array<ChannelStatus, kChannelCount> channels_{};
    bool running_ = false;
    std::unique_ptr<Timer> writeTimer_; // at most one write a second
    bool writeDue_ = false;
    std::unique_ptr<TaskQueue> writer_;
};

} // namespace calvetor::capture
