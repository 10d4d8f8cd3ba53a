// The four device channels, their start and stop, the port watch, the
// checks that keep two active channels off one port or folder, and the
// decisions behind the panels' port, model and "Active" controls.
#pragma once

#include "channels/device_channel.hpp"

#include <array>
#include <functional>
#include <memory>
#include <string>

namespace calvetor::capture {

// What a panel's path text box holds, which may be ahead of the record.
struct PanelPath {
    std::string text;
    bool uniqueNames = false; // chkUniqueFName; used by the output check
};
using PanelPaths = std::array<PanelPath, kChannelCount>;

// The result of a path check: on a conflict, the text the box must show
// again (the record's path).
struct PathCheck {
    bool noConflict = true;
    std::string restoreText;
};

// The input-document steps of the channel of `index`.
using InputStepsFactory =
    std::function<std::unique_ptr<InputDocumentSteps>(int index, const clsCommParams& record)>;

class ChannelSet {
  public:
    // `records` are the channel records of the indexes 0 to 3.
    ChannelSet(const ChannelServices& services,
               const std::array<clsCommParams*, kChannelCount>& records,
               const InputStepsFactory& makeInputSteps);

    // Throws Error (subscript out of range) for an index outside 0 to 3.
    DeviceChannel& channel(int index);

    // First activation: opens the ports of the active channels and closes
    // the others, starts their input scans and the port watch. True when an
    // active channel has a port problem (state 5, 4 or 2) that the window
    // must show.
    bool start();
    // All timers off and the ports closed.
    void stop();

    // The port watch: one channel per tick, reopening a connected port that
    // vanished and a missing one that came back; on every tick, a port that
    // did not open (or a device server that did not answer) is tried again
    // once it has waited five ticks.
    void tmrPortScan_Timer();

    // True when there is no conflict; otherwise the message has been shown.
    bool CheckCommPortConflict(int index, bool check);
    PathCheck CheckInputPathConflict(int index, bool check, const PanelPaths& inputPaths);
    PathCheck CheckOutputPathConflict(int index, bool check, const PanelPaths& outputPaths);

    // The panel's port list chose `chosen`: the port text the list must show
    // (the chosen one, or the record's again after a conflict). The window
    // marks unsaved changes in either case.
    std::string cboCommPort_Click(int index, const std::string& chosen);
    // "Active" switched: stores it, opens or closes the port, starts or stops
    // the input scan. The window enables the panel and marks unsaved changes.
    void chkActive_Click(int index, bool active);
    // A model was chosen (its model id): the record takes its settings, the
    // port reopens and the input scan restarts. The window shows the line
    // settings, enables the panel and marks unsaved changes.
    void lstEquip_Click(int index, const std::string& modelId);
    // "Reset Port".
    void cmdResetComm_Click(int index) { channel(index).OpenCommPort(); }

    int portScanIndex() const { return portScanIndex_; }
    bool portWatchRunning() const { return portScan_->isActive(); }

  private:
    bool onNetwork(const DeviceChannel& watched) const;
    bool waitsForRetry(const DeviceChannel& watched) const;
    void retryFailedPorts();

    const ChannelServices& services_;
    std::array<std::unique_ptr<DeviceChannel>, kChannelCount> channels_;
    int portScanIndex_ = 0;
    std::array<int, kChannelCount> retryTicks_{}; // watch ticks each failed port has waited
    std::unique_ptr<Timer> portScan_;
};

} // namespace calvetor::capture
