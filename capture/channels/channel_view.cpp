/*
 * Maps a port state to the label text and colour a panel shows, and keeps each channel's progress
 * value, pushing every change to the view.
 */
#include "channel_view.hpp"

#include "channels/port_directory.hpp"

namespace calvetor::capture {

// The connected label's text comes from the port name; the other labels are fixed texts.
std::optional<PortStateLabel> PortStateLabelOf(std::int32_t state, const std::string& commPort) {
    switch (state) {
    case 0:
        return PortStateLabel{"NO PORT", 0x000000, state};
    case 1:
        return PortStateLabel{connectedLabel(commPort), 0x008000, state};
    case 2:
        return PortStateLabel{"NOT Connected", 0xFF0000, state};
    case 3:
        return PortStateLabel{"Disabled", 0x404040, state};
    case 4:
        return PortStateLabel{"Port NOT Found", 0xB83000, state};
    case 5:
        return PortStateLabel{"Port Error(s)", 0xFF0000, state};
    default:
        return std::nullopt;
    }
}

void ChannelProgress::set(int value) {
    value_ = value;
    view_.showProgress(index_, value_);
}

} // namespace calvetor::capture
