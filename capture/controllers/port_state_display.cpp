/*
 * Maps a channel's port label state, its device and what blocks access to it onto a colour, an
 * icon and a tooltip for the panel. It also computes WCAG contrast, so the colours can be checked
 * against the panel background. A missing device outranks every state except disabled, and the
 * tooltip for a state that is not connected depends on the access problem.
 */
#include "port_state_display.hpp"

#include "channels/device_channel.hpp"

#include <algorithm>
#include <cmath>

namespace calvetor::capture {
namespace {

// The label's colours darkened where they are too light to be read on a
// light grey panel (at least 4.5:1).
constexpr std::uint32_t kGreen = 0x006400, kRed = 0xB00000, kOrange = 0xB83000, kGrey = 0x404040;

// Missing, no-permission and busy problems each name their next step; None, and any value not
// listed, fall through to the general hint about Reset Port.
std::string problemTip(const std::string& device, const PortAccess& access) {
    switch (access.problem) {
    case PortProblem::Missing:
        return "No device at " + device + " \x97 plug the adapter in or choose another port";
    case PortProblem::NoPermission:
        // An empty group falls back to "dialout".
        return "No permission for " + device + " \x97 ask for membership of the group " +
               (access.group.empty() ? "dialout" : access.group) + ", then log in again";
    case PortProblem::Busy:
        return device + " is used by another program \x97 close it, or choose another port";
    case PortProblem::None:
        break;
    }
    return device + " could not be opened \x97 check the device, then press Reset Port";
}

double luminance(std::uint32_t rgb) {
    const auto channel = [](std::uint32_t value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    // The WCAG relative luminance: each sRGB channel is linearised, then the three are weighted,
    // giving 0 for black and 1 for white.
    return 0.2126 * channel((rgb >> 16) & 0xFF) + 0.7152 * channel((rgb >> 8) & 0xFF) +
           0.0722 * channel(rgb & 0xFF);
}

} // namespace

PortStateDisplay PortStateDisplayOf(const PortStateLabel& label, const std::string& device,
                                    const PortAccess& access) {
    const std::string noPort =
        "No port chosen \x97 unfold the panel with the arrow and choose its Comm Port";
    // With no device, kNoPort keeps the label's own colour, and any other state except disabled
    // turns orange; all of them share the no-port tip.
    if (device.empty() && label.state != port_states::kDisabled)
        return {label.state == port_states::kNoPort ? label.rgb : kOrange, StateIcon::Warning,
                noPort};
    switch (label.state) {
    case port_states::kConnected:
        return {kGreen, StateIcon::Connected, "Connected to " + device};
    case port_states::kNotConnected:
        return {kRed, StateIcon::Error, problemTip(device, access)};
    case port_states::kNotFound:
        // Not found reuses the missing-device tip and keeps the group from access.
        return {kOrange, StateIcon::Warning,
                problemTip(device, {PortProblem::Missing, access.group})};
    case port_states::kPortErrors:
        return {kRed, StateIcon::Error,
                "Line errors on " + device +
                    " \x97 check the cable and the instrument's serial settings, then press "
                    "Reset Port"};
    case port_states::kDisabled:
        return {kGrey, StateIcon::None, "Tick Active to capture from this device"};
    default:
        // A state not listed keeps the label's own colour.
        return {label.rgb, StateIcon::Warning, noPort};
    }
}

double ContrastRatio(std::uint32_t foreground, std::uint32_t background) {
    const double a = luminance(foreground), b = luminance(background);
    // The order of the two colours does not matter. Black on white gives (1 + 0.05) / (0 + 0.05) =
    // 21, and equal colours give 1.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

} // namespace calvetor::capture
