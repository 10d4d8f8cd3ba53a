// The four channels together: start and stop, the port watch, and the
// checks that keep active channels off one port or folder.
#include "support/channel_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace testing;

// Drives the channel set over fake ports, a fake port directory and a fake event loop provided by
// ChannelTest.
class ChannelSetTest : public ChannelTest {
  protected:
    // Channels 0 to 3 on COM1 to COM4, all plugged in; `active` per channel.
    void fourChannels(std::array<bool, kChannelCount> active) {
        // Index n uses COM n+1, served as /dev/ttyS n, which is why channel 0's label reads COM1.
        for (int index = 0; index < kChannelCount; ++index) {
            directory_.plugIn("/dev/ttyS" + std::to_string(index));
            configure(index, "NV-310", std::to_string(index + 1), active.at(index));
        }
    }
    // Each channel's CommPortState. In these tests, 1 goes with Connected, 2 with an open that
    // failed, 3 with a closed or inactive port, 4 with Port NOT Found, 0 with a connection in
    // progress, and 5 with the comm event below.
    std::array<std::int32_t, kChannelCount> states() {
        return {channel(0).CommPortState(), channel(1).CommPortState(), channel(2).CommPortState(),
                channel(3).CommPortState()};
    }
};

TEST_F(ChannelSetTest, StartOpensTheActiveChannelsAndClosesTheOthers) {
    fourChannels({true, false, true, true});
    // Channel 3 is unplugged but then switched off, so start closes it to 3 rather than finding it
    // missing. With no active channel in trouble, start returns false and shows no window.
    directory_.unplug("/dev/ttyS3");
    record(3).setDeviceActive(false);
    EXPECT_FALSE(channels_->start());
    EXPECT_EQ(states(), (std::array<std::int32_t, 4>{1, 3, 1, 3}));
    EXPECT_TRUE(channels_->portWatchRunning());
    EXPECT_EQ(view_.windowShown, 0);

    // stop ends the port watch and closes every port.
    channels_->stop();
    EXPECT_FALSE(channels_->portWatchRunning());
    for (int index = 0; index < kChannelCount; ++index)
        EXPECT_FALSE(ports_[index].isOpen());
}

TEST_F(ChannelSetTest, APortProblemOfAnActiveChannelAsksForTheWindow) {
    fourChannels({true, true, false, false});
    directory_.unplug("/dev/ttyS1");
    // An active channel whose port is unplugged makes start return true.
    EXPECT_TRUE(channels_->start());

    channels_->stop();
    ports_[1].opensSucceed = false;
    directory_.plugIn("/dev/ttyS1");
    // A port that is found but refuses to open also asks for the window.
    EXPECT_TRUE(channels_->start()) << "NOT Connected";
}

TEST_F(ChannelSetTest, TheWatchFindsAnUnpluggedPortAndReconnectsIt) {
    fourChannels({true, true, true, true});
    channels_->start();
    loop_.advance(1500); // the watch has looked at channel 0
    directory_.unplug("/dev/ttyS0");
    // The watch visits channel 0 again four seconds later, finds the port gone, sets 4 and shows
    // the window.
    loop_.advance(4000);
    EXPECT_EQ(channel(0).CommPortState(), 4);
    EXPECT_EQ(view_.lastLabel(0)->text, "Port NOT Found");
    EXPECT_EQ(view_.windowShown, 1);

    directory_.plugIn("/dev/ttyS0");
    // Once the port is plugged back, the next visit reopens it, and the window is not shown again.
    loop_.advance(4000);
    EXPECT_EQ(channel(0).CommPortState(), 1);
    EXPECT_EQ(view_.lastLabel(0)->text, "Connected: COM1");
    EXPECT_TRUE(ports_[0].isOpen());
    EXPECT_EQ(view_.windowShown, 1);
}

TEST_F(ChannelSetTest, TheWatchReconnectsAPortThatHungUp) {
    fourChannels({true, false, false, false});
    channels_->start();
    directory_.unplug("/dev/ttyS0");
    // A hang-up marks the channel at once, before any tick of the watch.
    ports_[0].hangUp();
    EXPECT_EQ(channel(0).CommPortState(), 4);
    directory_.plugIn("/dev/ttyS0");
    // Within one round of the watch, the port is found and reopened.
    loop_.advance(4000);
    EXPECT_EQ(channel(0).CommPortState(), 1);
    EXPECT_TRUE(ports_[0].isOpen());
}

TEST_F(ChannelSetTest, TheWatchLeavesOtherStatesAlone) {
    fourChannels({true, true, true, true});
    channels_->start();
    record(0).setCommPortState(0);
    channel(2).CloseCommPort(); // 3
    ports_[3].commEvent(1009);  // 5
    record(1).setDeviceActive(false);
    ports_[1].opensSucceed = false;
    channel(1).OpenCommPort(); // 2 on a channel switched off
    for (int index = 0; index < kChannelCount; ++index)
        directory_.unplug("/dev/ttyS" + std::to_string(index));
    // The open count before the watch runs, to show that it tries none.
    const int opens = ports_[0].opens + ports_[1].opens + ports_[2].opens + ports_[3].opens;
    // 8000 ms is two full rounds over four channels. States 0, 2, 3 and 5 stay as they are, and a
    // 2 on a channel switched off is not retried.
    loop_.advance(8000);
    EXPECT_EQ(states(), (std::array<std::int32_t, 4>{0, 2, 3, 5}));
    EXPECT_EQ(ports_[0].opens + ports_[1].opens + ports_[2].opens + ports_[3].opens, opens);
}

// Nobody may be at the window: a port that is busy or refused is tried
// again every five seconds until it opens.
TEST_F(ChannelSetTest, APortThatDidNotOpenIsTriedAgainEveryFiveSeconds) {
    fourChannels({false, true, false, false});
    ports_[1].opensSucceed = false;
    channels_->start();
    // The first open happens inside start, so the retry must come at exactly 5000 ms and not
    // earlier.
    ASSERT_EQ(channel(1).CommPortState(), 2);
    loop_.advance(4999);
    EXPECT_EQ(ports_[1].opens, 1);
    loop_.advance(1);
    EXPECT_EQ(ports_[1].opens, 2);
    // The retry failed as well, so the state stays 2.
    EXPECT_EQ(channel(1).CommPortState(), 2);

    ports_[1].opensSucceed = true;
    loop_.advance(5000);
    EXPECT_EQ(ports_[1].opens, 3);
    EXPECT_EQ(channel(1).CommPortState(), 1);
    EXPECT_EQ(view_.lastLabel(1)->text, "Connected: COM2");
    // Once connected, no further opens happen.
    loop_.advance(20000);
    EXPECT_EQ(ports_[1].opens, 3);
}

class NetworkChannelTest : public ChannelSetTest {
  protected:
    static constexpr const char* kServer = "rfc2217://10.0.0.7:4001";
    void SetUp() override {
        fourChannels({true, false, false, false});
        record(0).setCommPort(kServer);
        directory_.plugIn(kServer);
        // Opens on this port stay in progress until connect or hangUp is called.
        ports_[0].opensConnecting = true;
    }
};

// A connection in progress keeps the state it had; what becomes of it sets
// the state, and a server that stays away is tried every five seconds
// without the window coming up at every try.
TEST_F(NetworkChannelTest, TheConnectionSetsTheStateAndALostServerIsTriedAgain) {
    // While the connection is in progress, start reports no trouble and the state stays 0.
    EXPECT_FALSE(channels_->start());
    EXPECT_EQ(channel(0).CommPortState(), 0);
    EXPECT_EQ(ports_[0].device, kServer);
    ports_[0].connect();
    EXPECT_EQ(channel(0).CommPortState(), 1);
    // After connect, the label shows host and port without the scheme.
    EXPECT_EQ(view_.lastLabel(0)->text, "Connected: 10.0.0.7:4001");

    // Losing the server sets 4 and shows the window.
    ports_[0].hangUp();
    EXPECT_EQ(channel(0).CommPortState(), 4);
    EXPECT_EQ(view_.windowShown, 1);
    // Each round: the reopen comes 5000 ms after the loss, and a reopen still in progress is not
    // retried even 9000 ms later.
    for (int tries = 1; tries <= 3; ++tries) {
        loop_.advance(4999);
        EXPECT_EQ(ports_[0].opens, tries);
        loop_.advance(1);
        EXPECT_EQ(ports_[0].opens, tries + 1);
        // Connecting: not tried again, however long it takes.
        loop_.advance(9000);
        EXPECT_EQ(ports_[0].opens, tries + 1);
        EXPECT_EQ(channel(0).CommPortState(), 4);
        ports_[0].hangUp();
    }
    // Across three lost tries, the window was shown only for the first loss.
    EXPECT_EQ(view_.windowShown, 1);
    EXPECT_EQ(view_.lastLabel(0)->text, "Port NOT Found");

    loop_.advance(5000);
    ports_[0].connect();
    EXPECT_EQ(channel(0).CommPortState(), 1);
}

TEST_F(ChannelSetTest, TheWatchLooksAtOneChannelPerSecondInTurn) {
    fourChannels({true, true, true, true});
    channels_->start();
    for (int index = 0; index < kChannelCount; ++index)
        directory_.unplug("/dev/ttyS" + std::to_string(index));
    // After one second, only channel 0 has been looked at. After three seconds, channels 1 and 2
    // have been looked at too, and the index stands at 3, the channel not yet visited.
    loop_.advance(1000);
    EXPECT_EQ(states(), (std::array<std::int32_t, 4>{4, 1, 1, 1}));
    loop_.advance(2000);
    EXPECT_EQ(states(), (std::array<std::int32_t, 4>{4, 4, 4, 1}));
    EXPECT_EQ(channels_->portScanIndex(), 3);
}

TEST_F(ChannelSetTest, PortConflictsCompareTheDevicesTheNamesLeadTo) {
    fourChannels({true, true, false, false});
    // Name 7 links to /dev/ttyUSB0, which channel 1 names directly, so the check compares the
    // devices rather than the texts.
    directory_.link("7", "/dev/ttyUSB0");
    record(0).setCommPort("7");
    record(1).setCommPort("/dev/ttyUSB0");
    EXPECT_FALSE(channels_->CheckCommPortConflict(0, true));
    ASSERT_EQ(prompt_.shown.size(), 1u);
    // The message uses the name as given and the other channel's 1-based number.
    EXPECT_EQ(prompt_.shown[0].text,
              "Device1 cannot use COMM PORT 7.  It is already in use by Device 2.");
    EXPECT_EQ(prompt_.shown[0].title, "Calvetor Capture: Error");
    EXPECT_EQ(prompt_.shown[0].icon, MessageIcon::Critical);

    // With the second argument false, no conflict is reported. An inactive other channel, or a
    // different device, gives no conflict either, and no further message is shown.
    EXPECT_TRUE(channels_->CheckCommPortConflict(0, false));
    record(1).setDeviceActive(false);
    EXPECT_TRUE(channels_->CheckCommPortConflict(0, true));
    record(1).setDeviceActive(true);
    record(1).setCommPort("8");
    EXPECT_TRUE(channels_->CheckCommPortConflict(0, true));
    EXPECT_EQ(prompt_.shown.size(), 1u);
}

TEST_F(ChannelSetTest, AChosenPortInUseIsRefusedAndTheChannelKeepsItsOwn) {
    fourChannels({true, true, false, false});
    channels_->start();
    // cboCommPort_Click returns the port now in force. The refused choice gives back the channel's
    // own "1", whose port stays open on /dev/ttyS0. This message names no device.
    EXPECT_EQ(channels_->cboCommPort_Click(0, "2"), "1");
    EXPECT_THAT(shownTexts(),
                ElementsAre("Device1 cannot use COMM PORT 2.  It is already in use."));
    EXPECT_EQ(record(0).CommPort(), "1");
    EXPECT_EQ(channel(0).CommPortState(), 1);
    EXPECT_EQ(ports_[0].device, "/dev/ttyS0");
    EXPECT_TRUE(ports_[0].isOpen());

    EXPECT_EQ(channels_->cboCommPort_Click(0, "3"), "3") << "channel 2 is not active";
    // Port 3 belongs to inactive channel 2, so it is taken and the port is reopened on /dev/ttyS2.
    EXPECT_EQ(ports_[0].device, "/dev/ttyS2");
    EXPECT_EQ(channel(0).CommPortState(), 1);
}

TEST_F(ChannelSetTest, AnInactiveChannelTakesAPortWithoutOpeningIt) {
    fourChannels({false, true, false, false});
    channels_->start();
    // The inactive channel takes port 2 even though active channel 1 holds it, with no message and
    // no open. Its state stays 3.
    EXPECT_EQ(channels_->cboCommPort_Click(0, "2"), "2");
    EXPECT_THAT(prompt_.shown, IsEmpty());
    EXPECT_EQ(record(0).CommPort(), "2");
    EXPECT_EQ(ports_[0].opens, 0);
    EXPECT_EQ(channel(0).CommPortState(), 3);
}

TEST_F(ChannelSetTest, ActiveSwitchesOpenAndCloseThePortAndTheInputScan) {
    fourChannels({false, false, false, false});
    // A DioptrixQrx channel with an input folder. Switching it on opens the port and starts
    // polling the folder; switching it off closes the port and stops polling.
    configure(0, "DioptrixQrx", "1", false);
    record(0).setInputFilePath(home_.path());
    channels_->start();
    channels_->chkActive_Click(0, true);
    EXPECT_TRUE(record(0).DeviceActive());
    EXPECT_EQ(channel(0).CommPortState(), 1);
    EXPECT_TRUE(channel(0).scanner().polling());
    channels_->chkActive_Click(0, false);
    EXPECT_EQ(channel(0).CommPortState(), 3);
    EXPECT_FALSE(channel(0).scanner().polling());
}

TEST_F(ChannelSetTest, AModelChangeReopensWithTheNewModelsSettings) {
    fourChannels({true, false, false, false});
    record(0).setInputFilePath(home_.path());
    channels_->start();
    // NV-310 does not poll its input folder even with a path set. Switching to NV-810(USB) reopens
    // with that model's port settings, and Visiquant starts polling.
    EXPECT_FALSE(channel(0).scanner().polling());
    channels_->lstEquip_Click(0, "NV-810(USB)");
    EXPECT_EQ(ports_[0].settings.settings, "115200,N,8,1");
    EXPECT_FALSE(channel(0).scanner().polling());
    channels_->lstEquip_Click(0, "Visiquant");
    EXPECT_TRUE(channel(0).scanner().polling());
}

TEST_F(ChannelSetTest, PathConflictsBetweenActiveChannels) {
    fourChannels({true, true, true, false});
    record(0).setInputFilePath("/in/zero/");
    record(0).setOutputFilePath("/out/zero/");
    // Paths as the panel holds them. The comparison ignores case and a trailing slash, so
    // /Shared/In meets /shared/in/ on channel 1; channel 3 shares it too but is inactive.
    PanelPaths paths{PanelPath{"/Shared/In"}, PanelPath{"/shared/in/"}, PanelPath{""},
                     PanelPath{"/shared/in/"}};
    const PathCheck input = channels_->CheckInputPathConflict(0, true, paths);
    EXPECT_FALSE(input.noConflict);
    // restoreText is the record's stored path, to be put back into the panel.
    EXPECT_EQ(input.restoreText, "/in/zero/");
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_EQ(prompt_.shown[0].text, "Device1 cannot use Input XML File Path '/Shared/In'.  "
                                     "It is being used by Device2; loss of data may result.");
    // Path conflicts warn with an exclamation icon, while port conflicts use a critical one.
    EXPECT_EQ(prompt_.shown[0].icon, MessageIcon::Exclamation);
    EXPECT_TRUE(channels_->CheckInputPathConflict(0, false, paths).noConflict);
    // Channel 2's empty path gives no conflict.
    EXPECT_TRUE(channels_->CheckInputPathConflict(2, true, paths).noConflict) << "empty";

    // For output, unique file names on the other channel remove its conflict with channel 0.
    paths[1].uniqueNames = true;
    EXPECT_TRUE(channels_->CheckOutputPathConflict(0, true, paths).noConflict);
    // Channel 2 now shares the path without unique names, so channel 0 conflicts with Device3.
    paths[2].text = "/shared/in";
    const PathCheck output = channels_->CheckOutputPathConflict(0, true, paths);
    EXPECT_FALSE(output.noConflict);
    EXPECT_EQ(output.restoreText, "/out/zero/");
    EXPECT_EQ(prompt_.shown.back().text, "Device1 cannot use Output XML File Path '/Shared/In'.  "
                                         "It is being used by Device3; loss of data may result.");
    // Unique names on the checking channel also clear the conflict.
    paths[0].uniqueNames = true;
    EXPECT_TRUE(channels_->CheckOutputPathConflict(0, true, paths).noConflict);
}

} // namespace
} // namespace calvetor::capture
