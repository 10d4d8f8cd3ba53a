// What the window shows of where each channel's documents went: a panel's
// status lines and the tray's warning, decided from the program's status.
#pragma once

#include "program/program_status.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace calvetor::capture {

// The colour of alert lines, 0xRRGGBB: dark enough to be read on the
// panel's light grey (contrast at least 4.5:1).
inline constexpr std::uint32_t kAlertRgb = 0xB00000;

// One line under a panel's progress bar. An alert line is shown in the
// alert colour; the tip holds what does not fit on the line.
struct StatusLine {
    std::string text;
    std::string tip;
    bool alert = false;
    bool operator==(const StatusLine&) const = default;
};

// The last document, the count today, the documents and DICOM objects
// waiting in Unsent/ (for their destination or for a patient) and the last
// delivery error, which stays until the next success. Times of
// today show the time only.
std::vector<StatusLine> DeliveryLines(const ChannelStatus& channel, const LocalDateTime& now);

struct TrayState {
    bool warning = false;
    std::string tooltip;
    bool operator==(const TrayState&) const = default;
};

// The tray warns while an active channel is not connected or has documents
// or objects without a patient waiting, and its tooltip names them.
TrayState TrayStateOf(const std::array<ChannelStatus, kChannelCount>& channels,
                      const std::string& title);

} // namespace calvetor::capture
