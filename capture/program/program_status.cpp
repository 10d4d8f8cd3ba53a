/*
 * Keeps each channel's status for the window and for the status file. ChannelView calls go on to
 * the front end's view and also record the port state, while DeliveryStatus calls record
 * documents, waiting counts and errors. Every update ends in `changed`, which refreshes model,
 * Active and the day's count and runs the change callback. While started, it also writes the JSON
 * at once, or marks a write due while the one-second timer runs. The JSON is rendered on the
 * loop's thread and the file replaced on a task queue; `stop` drains that queue and removes the
 * file.
 */
#include "program_status.hpp"

#include "app/files.hpp"
#include "app/text.hpp"
#include "calvetor/json_text.hpp"
#include "channels/device_channel.hpp"

#include <unistd.h>
#include <utility>

namespace calvetor::capture {
namespace {

// Shortest spacing of file writes; changes inside it are merged into one write when the timer
// fires.
constexpr std::chrono::milliseconds kLeastBetweenWrites{1000};
constexpr mode_t kStatusFileMode = 0644;

bool before(const LocalDateTime& a, const LocalDateTime& b) {
    return calendarSeconds(a) < calendarSeconds(b);
}

// A JSON string of the program's single-byte text; control characters
// escaped, so that no text from outside can change the file's structure.
std::string jsonText(const std::string& text) {
    return jsonQuoted(utf8FromSingleByte(text));
}

std::string jsonTime(const LocalDateTime& time) {
    return jsonText(isoDateTimeText(time));
}

// Members of one JSON object, written in order.
class JsonObject {
  public:
    JsonObject& add(const char* name, const std::string& json) {
        // Each member's json is inserted as it is, so callers pass text already in JSON form: a
        // number, true, false, null or a quoted string; the first member opens the brace.
        text_ += (text_.empty() ? "{" : ", ") + jsonText(name) + ": " + json;
        return *this;
    }
    std::string text() const { return text_.empty() ? "{}" : text_ + "}"; }

  private:
    std::string text_;
};

std::string channelJson(int deviceNumber, const ChannelStatus& channel) {
    JsonObject object;
    object.add("device", std::to_string(deviceNumber))
        .add("model", jsonText(channel.model))
        .add("active", channel.active ? "true" : "false")
        .add("port", jsonText(channel.port))
        .add("connected", channel.connected ? "true" : "false");
    // Absent values are written as JSON null, so every channel object has the same keys.
    if (channel.lastDocument)
        object.add("lastDocument",
                   JsonObject()
                       .add("time", jsonTime(channel.lastDocument->time))
                       .add("name", jsonText(channel.lastDocument->name))
                       .add("destination", jsonText(channel.lastDocument->destination))
                       .text());
    else
        object.add("lastDocument", "null");
    object.add("documentsToday", std::to_string(channel.documentsToday))
        .add("waiting", std::to_string(channel.waiting))
        .add("oldestWaiting", channel.oldestWaiting ? jsonTime(*channel.oldestWaiting) : "null")
        .add("dicomSetsWaiting", std::to_string(channel.objectsWaiting))
        .add("dicomSetsAwaitingPatient", std::to_string(channel.awaitingPatient));
    if (channel.lastError)
        object.add("lastError", JsonObject()
                                    .add("time", jsonTime(channel.lastError->time))
                                    .add("text", jsonText(channel.lastError->text))
                                    .text());
    else
        object.add("lastError", "null");
    return object.text();
}

} // namespace

ProgramStatus::ProgramStatus(EventLoop& loop, ChannelView& view, const Clock& clock,
                             std::string programFolder,
                             std::function<ChannelSettingsView(int)> settingsOf)
    : loop_(loop), view_(view), clock_(clock), path_(programFolder + kStatusFileName),
      settingsOf_(std::move(settingsOf)), started_(clock.now()),
      writeTimer_(loop.createTimer([this] {
          // The timer keeps ticking while changes arrive: a tick with a write due clears the flag
          // and writes, a tick with none stops the timer, so the next change writes at once.
          if (!std::exchange(writeDue_, false)) return writeTimer_->stop();
          write();
      })),
      writer_(std::make_unique<TaskQueue>()) {}

ProgramStatus::~ProgramStatus() {
    stop();
}

void ProgramStatus::start() {
    running_ = true;
    write();
    // The timer starts right after the first write, so a change within the next second waits for
    // its tick.
    writeTimer_->start(kLeastBetweenWrites);
}

void ProgramStatus::stop() {
    if (!running_) return;
    running_ = false;
    writeTimer_->stop();
    // Queued writes finish before the file is removed, so a late write cannot bring it back.
    writer_->drain();
    unlink(path_.c_str());
}

std::string ProgramStatus::json() const {
    std::string channels = "[";
    for (int index = 0; index < kChannelCount; ++index) {
        if (index > 0) channels += ",\n    ";
        channels += channelJson(index + 1, channels_.at(static_cast<std::size_t>(index)));
    }
    channels += "]";
    return JsonObject()
               .add("version", jsonText(CALVETOR_VERSION))
               .add("pid", std::to_string(getpid()))
               .add("started", jsonTime(started_))
               .add("updated", jsonTime(clock_.now()))
               .add("channels", channels)
               .text() +
           "\n";
}

void ProgramStatus::changed() {
    // Refresh runs before onChanged_, so the front end sees the current model, Active and day's
    // count.
    refresh();
    if (onChanged_) onChanged_();
    if (!running_) return;
    // Within a second of the last write only the flag is set; the timer's next tick writes the
    // state as it is then.
    if (writeTimer_->isActive()) {
        writeDue_ = true;
        return;
    }
    write();
    writeTimer_->start(kLeastBetweenWrites);
}

void ProgramStatus::refresh() {
    for (int index = 0; index < kChannelCount; ++index) {
        const ChannelSettingsView settings = settingsOf_(index);
        ChannelStatus& channel = channels_.at(static_cast<std::size_t>(index));
        channel.model = settings.model;
        channel.active = settings.active;
        // The count restarts on a new day even with no delivery: a channel with 5 documents
        // yesterday shows 0 after the first change today.
        if (!sameDay(channel.today, clock_.now())) {
            channel.today = clock_.now();
            channel.documentsToday = 0;
        }
    }
}

void ProgramStatus::write() {
    refresh();
    // The JSON is rendered here on the loop's thread and only the finished text goes to the queue,
    // so the writer never reads channels_.
    writer_->push(
        [path = path_, text = json()] { replaceFileAtomically(path, text, kStatusFileMode); });
}

ChannelStatus* ProgramStatus::channelOf(int deviceNumber) {
    if (deviceNumber < 1 || deviceNumber > kChannelCount) return nullptr;
    return &channels_.at(static_cast<std::size_t>(deviceNumber - 1));
}

void ProgramStatus::showProgress(int channelIndex, int value) {
    view_.showProgress(channelIndex, value);
}

void ProgramStatus::showPortState(int channelIndex, const PortStateLabel& label) {
    view_.showPortState(channelIndex, label);
    ChannelStatus* channel = channelOf(channelIndex + 1);
    if (channel == nullptr) return;
    const bool connected = label.state == port_states::kConnected;
    // Only a change from not connected to connected runs onPortConnected_, and only after the
    // status and file were updated.
    const bool cameBack = connected && !channel->connected;
    channel->port = label.text;
    channel->connected = connected;
    changed();
    if (cameBack && onPortConnected_) onPortConnected_(channelIndex);
}

void ProgramStatus::enableGetData(int channelIndex, bool enabled) {
    view_.enableGetData(channelIndex, enabled);
}

void ProgramStatus::delivered(int deviceNumber, const LocalDateTime& when, const std::string& name,
                              const std::string& destination, bool fromOutbox) {
    ChannelStatus* channel = channelOf(deviceNumber);
    if (channel == nullptr) return;
    channel->lastDocument = ChannelStatus::Document{when, name, destination};
    if (!sameDay(channel->today, when)) {
        channel->today = when;
        channel->documentsToday = 0;
    }
    ++channel->documentsToday;
    // Only a delivery from the outbox lowers the count, held at 0 so a count rebuilt by waiting()
    // cannot go below it.
    if (fromOutbox && channel->waiting > 0) --channel->waiting;
    if (channel->waiting == 0) channel->oldestWaiting.reset();
    // A success ends the outage the last error was part of.
    channel->lastError.reset();
    changed();
}

void ProgramStatus::notDelivered(int deviceNumber, const LocalDateTime& when,
                                 const std::string& failure, const std::string& keptAs) {
    ChannelStatus* channel = channelOf(deviceNumber);
    if (channel == nullptr) return;
    channel->lastError = ChannelStatus::Failure{when, failure};
    // Only a document kept just now adds to the waiting count; an empty keptAs means it was not
    // kept or was counted before.
    if (!keptAs.empty()) {
        ++channel->waiting;
        if (!channel->oldestWaiting) channel->oldestWaiting = when;
    }
    changed();
}

void ProgramStatus::waiting(const std::vector<WaitingDocument>& documents) {
    // Rebuilds the counts from the scan; all channels are zeroed first, so a channel absent from
    // it ends at 0.
    for (ChannelStatus& channel : channels_) {
        channel.waiting = 0;
        channel.oldestWaiting.reset();
    }
    for (const WaitingDocument& document : documents) {
        ChannelStatus* channel = channelOf(document.deviceNumber);
        if (channel == nullptr) continue;
        ++channel->waiting;
        if (!channel->oldestWaiting || before(document.keptAt, *channel->oldestWaiting))
            channel->oldestWaiting = document.keptAt;
    }
    changed();
}

void ProgramStatus::keptObjects(const std::vector<KeptObjectSet>& sets) {
    for (ChannelStatus& channel : channels_) {
        channel.objectsWaiting = 0;
        channel.awaitingPatient = 0;
    }
    for (const KeptObjectSet& set : sets)
        if (ChannelStatus* channel = channelOf(set.deviceNumber))
            ++(set.noPatient ? channel->awaitingPatient : channel->objectsWaiting);
    changed();
}

} // namespace calvetor::capture
