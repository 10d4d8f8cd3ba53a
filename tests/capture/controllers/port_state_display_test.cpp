// The port state as a person reads it: colour, icon and the next step.
#include "channels/device_channel.hpp"
#include "controllers/delivery_display.hpp"
#include "controllers/port_state_display.hpp"

#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

TEST(PortStateDisplayTest, TheTipNamesTheDeviceAndTheNextStep) {
    struct Case {
        std::int32_t state;
        PortAccess access;
        StateIcon icon;
        std::string tip;
    };
    // The device path is put into every tip so the person knows which port is meant.
    const std::string device = "/dev/ttyUSB0";
    const std::vector<Case> cases{
        {port_states::kNotFound,
         {},
         StateIcon::Warning,
         "No device at /dev/ttyUSB0 \x97 plug the adapter in or choose another port"},
        {port_states::kNotConnected,
         {PortProblem::Busy, ""},
         StateIcon::Error,
         "/dev/ttyUSB0 is used by another program \x97 close it, or choose another port"},
        {port_states::kNotConnected,
         {PortProblem::NoPermission, "uucp"},
         StateIcon::Error,
         "No permission for /dev/ttyUSB0 \x97 ask for membership of the group uucp, then log in "
         "again"},
        {port_states::kNotConnected,
         {PortProblem::Missing, ""},
         StateIcon::Error,
         "No device at /dev/ttyUSB0 \x97 plug the adapter in or choose another port"},
        {port_states::kNotConnected,
         {},
         StateIcon::Error,
         "/dev/ttyUSB0 could not be opened \x97 check the device, then press Reset Port"},
        {port_states::kConnected, {}, StateIcon::Connected, "Connected to /dev/ttyUSB0"},
        {port_states::kDisabled, {}, StateIcon::None, "Tick Active to capture from this device"},
    };
    // PortStateLabelOf is dereferenced without a check: each state here must yield a label. For
    // kNotConnected the PortProblem chooses the advice, and with no problem a generic one follows.
    // kNotFound and a Missing problem share the same tip, but their icons differ.
    for (const Case& c : cases) {
        const PortStateLabel label = *PortStateLabelOf(c.state, "7");
        const PortStateDisplay shown = PortStateDisplayOf(label, device, c.access);
        EXPECT_EQ(shown.tip, c.tip) << c.state;
        EXPECT_EQ(shown.icon, c.icon) << c.state;
    }
    // With no device path the tip asks for a port to be chosen instead of naming one.
    const PortStateDisplay unnamed =
        PortStateDisplayOf(*PortStateLabelOf(port_states::kNotFound, ""), "", {});
    EXPECT_EQ(unnamed.tip,
              "No port chosen \x97 unfold the panel with the arrow and choose its Comm Port");
}

// Qt's light grey window colour, and white, as a panel may be drawn.
TEST(PortStateDisplayTest, EveryStateColourReachesFourAndAHalfToOneOnThePanel) {
    // Every state from 0 up to kPortErrors inclusive is checked against both panel colours, so a
    // state added inside that range is covered at once.
    for (std::int32_t state = 0; state <= port_states::kPortErrors; ++state) {
        const std::uint32_t rgb =
            PortStateDisplayOf(*PortStateLabelOf(state, "7"), "/dev/ttyS6", {}).rgb;
        for (const std::uint32_t panel : {0xEFEFEFu, 0xFFFFFFu})
            EXPECT_GE(ContrastRatio(rgb, panel), 4.5) << state << " " << std::hex << rgb;
    }
    // The alert colour of the delivery lines has to pass the same 4.5 measure on the grey panel.
    EXPECT_GE(ContrastRatio(kAlertRgb, 0xEFEFEF), 4.5);
    // The measure itself: black on white is 21:1, a colour on itself 1:1.
    EXPECT_DOUBLE_EQ(ContrastRatio(0x000000, 0xFFFFFF), 21.0);
    EXPECT_DOUBLE_EQ(ContrastRatio(0x336699, 0x336699), 1.0);
    // The colours a clinic found unreadable.
    EXPECT_LT(ContrastRatio(0xFF0000, 0xEFEFEF), 4.5);
    EXPECT_LT(ContrastRatio(0x008000, 0xEFEFEF), 4.5);
}

} // namespace
} // namespace calvetor::capture
