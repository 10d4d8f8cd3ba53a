// How a panel shows its port's state so that a person can act on it: a
// colour that can be read on the panel, an icon besides the colour, and a
// tooltip naming the device and the next step.
#pragma once

#include "channels/channel_view.hpp"
#include "channels/port_problem.hpp"

#include <cstdint>
#include <string>

namespace calvetor::capture {

enum class StateIcon { None, Connected, Warning, Error };

struct PortStateDisplay {
    std::uint32_t rgb = 0;
    StateIcon icon = StateIcon::None;
    std::string tip;
    bool operator==(const PortStateDisplay&) const = default;
};

// `device`: the path (or network port) the channel's port leads to;
// `access`: what keeps the program from it, looked at while not connected.
PortStateDisplay PortStateDisplayOf(const PortStateLabel& label, const std::string& device,
                                    const PortAccess& access);

// The WCAG contrast ratio of two colours 0xRRGGBB (1 to 21).
double ContrastRatio(std::uint32_t foreground, std::uint32_t background);

} // namespace calvetor::capture
