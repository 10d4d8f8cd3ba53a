// What a device panel shows of its channel: the progress bar, the port-state
// label and the "Get from file" button. The window draws panels from it; the
// headless program prints every state change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace calvetor::capture {

inline constexpr int kChannelCount = 4;

// The port-state label: its text, its colour as 0xRRGGBB and the
// CommPortState it shows.
struct PortStateLabel {
    std::string text;
    std::uint32_t rgb = 0;
    std::int32_t state = 0;
    bool operator==(const PortStateLabel&) const = default;
};

// The label of CommPortState `state` (0 to 5) of a channel on `commPort`;
// nullopt for any other value, which leaves the label as it is.
std::optional<PortStateLabel> PortStateLabelOf(std::int32_t state, const std::string& commPort);

class ChannelView {
  public:
    virtual ~ChannelView() = default;
    virtual void showProgress(int channelIndex, int value) = 0;
    virtual void showPortState(int channelIndex, const PortStateLabel& label) = 0;
    virtual void enableGetData(int channelIndex, bool enabled) = 0;
};

// A channel's progress bar: the value that receiving and the input scan
// raise and reset, shown at every change.
class ChannelProgress {
  public:
    ChannelProgress(ChannelView& view, int channelIndex) : view_(view), index_(channelIndex) {}
    int value() const { return value_; }
    void set(int value);
    void raise(int by) { set(value_ + by); }

  private:
    ChannelView& view_;
    int index_;
    int value_ = 0;
};

} // namespace calvetor::capture
