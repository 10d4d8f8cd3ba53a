/*
 * Builds the four device channels and drives them together. The constructor pairs each channel
 * with its record and its own input steps. start opens the ports and input scans of the active
 * channels, then starts a one-second port watch timer; stop turns that timer off and stops each
 * channel. On each watch tick, channels whose port failed to open count ticks toward a retry, and
 * one channel in turn is checked for a port that vanished or came back. The conflict checks and
 * the click handlers keep two active channels off one port or folder, showing a message when they
 * would collide.
 */
#include "channel_set.hpp"

#include "app/text.hpp"
#include "app/trap.hpp"
#include "calvetor/runtime_error.hpp"
#include "channels/network_address.hpp"

#include <algorithm>

namespace calvetor::capture {
namespace {

using std::chrono::milliseconds;

// One channel is looked at per tick, so with four channels each one is checked every four seconds.
constexpr milliseconds kPortScanInterval{1000};
// Ticks of the port watch from a failed open to the next try: a port that
// exists but did not open, or a device server that did not answer, is tried
// again by itself, as nobody may be at the window to press "Reset Port".
constexpr int kRetryTicks = 5;

// Panels are numbered from 1: index 0 is shown as Device 1.
std::string deviceNumber(int index) {
    return std::to_string(index + 1);
}

// The states the window must show: port errors, port not found and not connected.
bool needsAttention(std::int32_t state) {
    return state == port_states::kPortErrors || state == port_states::kNotFound ||
           state == port_states::kNotConnected;
}

// Two folder texts name the same folder: letter case and a final "/"
// ignored. An empty text names none.
bool samePathText(const std::string& a, const std::string& b) {
    // The empty check comes first, so two panels with empty boxes never conflict; "C:/In" and
    // "c:/in/" do conflict.
    return !a.empty() && !b.empty() && equalsNoCase(withTrailingSlash(a), withTrailingSlash(b));
}

} // namespace

// The timer's callback captures this, so the set must stay where it was built; the timer is
// created here but runs only after start. Channel i keeps a reference to records[i], which must
// outlive the set.
ChannelSet::ChannelSet(const ChannelServices& services,
                       const std::array<clsCommParams*, kChannelCount>& records,
                       const InputStepsFactory& makeInputSteps)
    : services_(services), portScan_(services.loop.createTimer([this] { tmrPortScan_Timer(); })) {
    for (int index = 0; index < kChannelCount; ++index) {
        clsCommParams& record = required(at(records, index));
        at(channels_, index) =
            std::make_unique<DeviceChannel>(index, record, services, makeInputSteps(index, record));
    }
}

DeviceChannel& ChannelSet::channel(int index) {
    return *at(channels_, index);
}

bool ChannelSet::start() {
    for (auto& channel : channels_) {
        if (channel->record().DeviceActive())
            channel->OpenCommPort();
        else
            channel->CloseCommPort();
    }
    // Computed after every port has been opened or closed, so the states are the ones these
    // attempts just left.
    const bool showWindow =
        std::any_of(channels_.begin(), channels_.end(), [](const auto& channel) {
            return channel->record().DeviceActive() && needsAttention(channel->CommPortState());
        });
    // Input scans start only after the ports, and an inactive channel's scan is switched off.
    for (auto& channel : channels_)
        channel->ActivateXMLInput(channel->record().DeviceActive());
    portScanIndex_ = 0;
    // Clears counts left from an earlier run, so a restart does not retry at once.
    retryTicks_ = {};
    portScan_->start(kPortScanInterval);
    return showWindow;
}

void ChannelSet::stop() {
    portScan_->stop();
    for (auto& channel : channels_)
        channel->stop();
}

// The port text is trimmed and resolved to its device path before it is classed as a network port.
bool ChannelSet::onNetwork(const DeviceChannel& watched) const {
    return isNetworkPortName(services_.ports.devicePath(trim(watched.record().CommPort())));
}

// An inactive channel never waits. A channel that is not connected always waits. A not-found port
// waits only when it is a network port that is not currently connecting; a missing local port is
// left to the round-robin check.
bool ChannelSet::waitsForRetry(const DeviceChannel& watched) const {
    const std::int32_t state = watched.CommPortState();
    if (!watched.record().DeviceActive()) return false;
    return state == port_states::kNotConnected ||
           (state == port_states::kNotFound && onNetwork(watched) && !watched.port().connecting());
}

// Each counter holds the consecutive ticks its channel has waited and drops to 0 as soon as the
// channel stops waiting. On the fifth tick it reaches kRetryTicks, the port is reopened and
// counting starts again from 0.
void ChannelSet::retryFailedPorts() {
    for (int index = 0; index < kChannelCount; ++index) {
        int& ticks = at(retryTicks_, index);
        if (!waitsForRetry(channel(index))) {
            ticks = 0;
        } else if (++ticks >= kRetryTicks) {
            ticks = 0;
            channel(index).OpenCommPort();
        }
    }
}

// The next channel is chosen before this one is looked at, so that a channel
// whose look fails does not hold the watch. A network port is not looked
// at: its connection tells when it is lost, and it is retried as one that
// did not open.
void ChannelSet::tmrPortScan_Timer() {
    // The step is 1 during retries, 2 while the watched channel is chosen and its state read, and
    // 3 or 5 while the port is looked at and reopened.
    int location = 1;
    runTrapped(services_.reporter, "tmrPortScan_Timer() location = ", location, [&] {
        retryFailedPorts();
        location = 2;
        DeviceChannel& watched = channel(portScanIndex_);
        // Wraps around: after index 3 comes index 0.
        portScanIndex_ = (portScanIndex_ + 1) % kChannelCount;
        const std::int32_t state = watched.CommPortState();
        // Only a connected or not-found port is looked at; a disabled port, or one that is in
        // error or not connected, is skipped.
        if (state != port_states::kConnected && state != port_states::kNotFound) return;
        if (onNetwork(watched)) return;

        location = 3;
        const bool exists = watched.CommPortExists();
        // True for a connected port that no longer exists, or a not-found port that exists again;
        // both are reopened.
        if ((state == port_states::kNotFound) == exists) {
            location = 5;
            watched.OpenCommPort();
            // Still not found after reopening: the window is brought back so that someone sees it.
            if (watched.CommPortState() == port_states::kNotFound) services_.app.ShowAppWindow();
        }
    });
}

// With check off, an inactive channel or an empty port, there is nothing to compare. Ports are
// compared through sameDevice on the trimmed texts, and only the first clash is reported.
bool ChannelSet::CheckCommPortConflict(int index, bool check) {
    const clsCommParams& record = channel(index).record();
    const std::string port = trim(record.CommPort());
    if (!check || !record.DeviceActive() || port.empty()) return true;
    for (int other = 0; other < kChannelCount; ++other) {
        const clsCommParams& otherRecord = channel(other).record();
        const std::string otherPort = trim(otherRecord.CommPort());
        if (other == index || !otherRecord.DeviceActive() || otherPort.empty()) continue;
        if (!services_.ports.sameDevice(port, otherPort)) continue;
        services_.prompt.showMessage("Device" + deviceNumber(index) + " cannot use COMM PORT " +
                                         record.CommPort() + ".  It is already in use by Device " +
                                         deviceNumber(other) + ".",
                                     titles::kError, MessageIcon::Critical, MessageButtons::Ok);
        return false;
    }
    return true;
}

// Compares the panels' box texts rather than the records, as the boxes may hold unsaved edits. On
// a clash, restoreText is the record's input path.
PathCheck ChannelSet::CheckInputPathConflict(int index, bool check, const PanelPaths& inputPaths) {
    const clsCommParams& record = channel(index).record();
    if (!check || !record.DeviceActive()) return {};
    const std::string& path = at(inputPaths, index).text;
    for (int other = 0; other < kChannelCount; ++other) {
        if (other == index || !channel(other).record().DeviceActive()) continue;
        if (!samePathText(path, at(inputPaths, other).text)) continue;
        services_.prompt.showMessage("Device" + deviceNumber(index) +
                                         " cannot use Input XML File Path '" + path +
                                         "'.  It is being used by Device" + deviceNumber(other) +
                                         "; loss of data may result.",
                                     titles::kError, MessageIcon::Exclamation, MessageButtons::Ok);
        return {false, record.InputFilePath()};
    }
    return {};
}

PathCheck ChannelSet::CheckOutputPathConflict(int index, bool check,
                                              const PanelPaths& outputPaths) {
    const clsCommParams& record = channel(index).record();
    const PanelPath& panel = at(outputPaths, index);
    // A panel with unique file names ticked, on either side of the comparison, cannot clash.
    if (!check || !record.DeviceActive() || panel.uniqueNames) return {};
    for (int other = 0; other < kChannelCount; ++other) {
        const PanelPath& otherPanel = at(outputPaths, other);
        if (other == index || !channel(other).record().DeviceActive() || otherPanel.uniqueNames)
            continue;
        if (!samePathText(panel.text, otherPanel.text)) continue;
        services_.prompt.showMessage("Device" + deviceNumber(index) +
                                         " cannot use Output XML File Path '" + panel.text +
                                         "'.  It is being used by Device" + deviceNumber(other) +
                                         "; loss of data may result.",
                                     titles::kError, MessageIcon::Exclamation, MessageButtons::Ok);
        return {false, record.OutputFilePath()};
    }
    return {};
}

// A port held by another active channel is refused and the channel goes
// back to the port it had. Only an active channel opens its port. A
// failure is reported under the channel's index instead of a step, and
// answers the port the record holds.
std::string ChannelSet::cboCommPort_Click(int index, const std::string& chosen) {
    // On failure the port held by the record is answered, so the list goes back to it.
    DeviceChannel& changed = channel(index);
    clsCommParams& record = changed.record();
    const auto portHeld = [&record](TrapReport&) { return record.CommPort(); };
    return runTrapped(services_.reporter, "cboCommPort_Click Index=", index, portHeld, [&] {
        // The current port is closed only when the choice differs from the record.
        const bool portChanged = chosen != record.CommPort();
        if (portChanged) changed.CloseCommPort();
        if (record.DeviceActive() && !trim(chosen).empty()) {
            for (int other = 0; other < kChannelCount; ++other) {
                const clsCommParams& otherRecord = channel(other).record();
                if (other == index || !otherRecord.DeviceActive() ||
                    trim(otherRecord.CommPort()).empty() ||
                    !services_.ports.sameDevice(trim(chosen), trim(otherRecord.CommPort())))
                    continue;
                // The record still holds the old port, so the port just closed is reopened before
                // the refusal is shown.
                if (portChanged) changed.OpenCommPort();
                services_.prompt.showMessage(
                    "Device" + deviceNumber(index) + " cannot use COMM PORT " + chosen +
                        ".  It is already in use.",
                    titles::kError, MessageIcon::Critical, MessageButtons::Ok);
                return record.CommPort();
            }
        }
        // The record changes only after no conflict was found. An empty choice skips the check and
        // is stored as it is.
        record.setCommPort(chosen);
        if (record.DeviceActive()) changed.OpenCommPort();
        return chosen;
    });
}

void ChannelSet::chkActive_Click(int index, bool active) {
    // The procedure name is built only when a failure is reported.
    const auto trapName = [index] { return "chkActive.Click(" + std::to_string(index) + ") s="; };
    int location = 1;
    runTrapped(services_.reporter, trapName, location, [&] {
        DeviceChannel& switched = channel(index);
        // Stored first, so the port and the input scan act on the new state.
        switched.record().setDeviceActive(active);
        location = 3;
        if (active)
            switched.OpenCommPort();
        else
            switched.CloseCommPort();
        location = 5;
        switched.ActivateXMLInput(active);
    });
}

void ChannelSet::lstEquip_Click(int index, const std::string& modelId) {
    int location = 1;
    runTrapped(services_.reporter, channelProcedure("lstEquip_Click", index), location, [&] {
        DeviceChannel& changed = channel(index);
        changed.record().setDeviceName(modelId);
        location = 3;
        // An inactive channel's port stays closed, but its input scan is still switched, to off.
        const bool active = changed.record().DeviceActive();
        if (active) changed.OpenCommPort();
        location = 5;
        changed.ActivateXMLInput(active);
    });
}

} // namespace calvetor::capture
