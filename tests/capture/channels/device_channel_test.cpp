// A channel's port: opening with the record's settings, its states and
// labels, line errors, hang-up and the replay of a stored message.
#include "support/channel_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace testing;

// A message runs from STX to ETX: bytes after STX without an ETX stay an unfinished message, and
// an ETX completes it.
const std::string STX = "\x02", ETX = "\x03";

using DeviceChannelTest = ChannelTest;

// The record names port " 3 " with spaces, and port 3 is linked to the USB device, so the number
// is trimmed before the lookup. The line settings, handshaking and the input timeout of 1000 all
// come from the model's equipment entry. The label names the port as COM3 by its number, not by
// the device path.
TEST_F(DeviceChannelTest, OpenCommPortOpensTheDeviceWithTheModelsLineSettings) {
    directory_.link("3", "/dev/ttyUSB0");
    directory_.plugIn("/dev/ttyUSB0");
    configure(0, "NV-810(USB)", " 3 ", true);
    channel(0).OpenCommPort();
    EXPECT_EQ(ports_[0].device, "/dev/ttyUSB0");
    EXPECT_EQ(ports_[0].settings.settings, "115200,N,8,1");
    EXPECT_EQ(ports_[0].settings.handshaking, Handshake::None);
    EXPECT_EQ(channel(0).CommPortState(), 1);
    EXPECT_EQ(view_.lastLabel(0), (PortStateLabel{"Connected: COM3", 0x008000, 1}));
    EXPECT_EQ(channel(0).receiver().inputTimeout(), 1000);
}

// Two equipment entries are written and Number is set to 23 so that the second one is read as
// well. That entry's handshaking word is not one the code recognises. Reopening the port with it
// leaves the Hardware mode set by the first open in place instead of resetting it.
TEST_F(DeviceChannelTest, AnUnknownHandshakingKeepsThePreviousMode) {
    directory_.plugIn("/dev/ttyS0");
    ASSERT_TRUE(ini_.WriteString("Equipment", "22", "Hw:0:HARDWARE:2:3:1000:9600:8:N:1"));
    ASSERT_TRUE(ini_.WriteString("Equipment", "23", "Odd:0:SOMETIMES:2:3:1000:9600:8:N:1"));
    ASSERT_TRUE(ini_.WriteString("Equipment", "Number", "23"));
    configure(0, "Hw", "1", true);
    channel(0).OpenCommPort();
    EXPECT_EQ(ports_[0].settings.handshaking, Handshake::Hardware);
    record(0).setDeviceName("Odd");
    channel(0).OpenCommPort();
    EXPECT_EQ(ports_[0].settings.handshaking, Handshake::Hardware);
}

// One row of the open table: whether the device is present, whether opening it succeeds, and the
// state number and label that must follow.
struct OpenCase {
    const char* name;
    bool plugged;
    bool opens;
    std::int32_t state;
    PortStateLabel label;
};

class OpenStates : public ChannelTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenStates, ShowTheStateOfThePort) {
    if (GetParam().plugged) directory_.plugIn("/dev/ttyS1");
    ports_[0].opensSucceed = GetParam().opens;
    configure(0, "NV-310", "2", true);
    channel(0).OpenCommPort();
    EXPECT_EQ(channel(0).CommPortState(), GetParam().state);
    EXPECT_EQ(view_.lastLabel(0), GetParam().label);
    // An absent device is never opened at all, so its open count stays at zero rather than
    // counting a failed attempt.
    EXPECT_EQ(ports_[0].opens, GetParam().plugged ? 1 : 0);
}

// State 1 follows a good open, 2 an open that failed and 4 a missing device; each label repeats
// its state as its third field.
INSTANTIATE_TEST_SUITE_P(
    Port, OpenStates,
    ::testing::Values(OpenCase{"Opens", true, true, 1, {"Connected: COM2", 0x008000, 1}},
                      OpenCase{"DoesNotOpen", true, false, 2, {"NOT Connected", 0xFF0000, 2}},
                      OpenCase{"IsMissing", false, true, 4, {"Port NOT Found", 0xB83000, 4}}),
    [](const auto& info) { return std::string(info.param.name); });

// States 0, 1, 3 and 5 have fixed labels, and only the connected label includes the port text it
// is given; state 6 has no label at all.
TEST_F(DeviceChannelTest, LabelsOfEveryState) {
    EXPECT_EQ(PortStateLabelOf(0, "1"), (PortStateLabel{"NO PORT", 0x000000}));
    EXPECT_EQ(PortStateLabelOf(1, "/dev/ttyUSB1"),
              (PortStateLabel{"Connected: /dev/ttyUSB1", 0x008000, 1}));
    EXPECT_EQ(PortStateLabelOf(3, "1"), (PortStateLabel{"Disabled", 0x404040, 3}));
    EXPECT_EQ(PortStateLabelOf(5, "1"), (PortStateLabel{"Port Error(s)", 0xFF0000, 5}));
    EXPECT_EQ(PortStateLabelOf(6, "1"), std::nullopt);
}

// Reopening an open port drops the half-received message and the wait for a response character.
// Closing it resets the received-character count and shows Disabled. Even five seconds later, none
// of the dropped bytes turns into a delivered message.
TEST_F(DeviceChannelTest, OpeningAndClosingClearTheReceiveState) {
    directory_.plugIn("/dev/ttyS0");
    configure(0, "NV-310", "1", true);
    channel(0).OpenCommPort();
    ports_[0].receive(STX + "abc");
    channel(0).receiveState().AwaitingResponseChar = true;
    channel(0).OpenCommPort();
    EXPECT_EQ(channel(0).receiveState().MsgBuffer, "");
    EXPECT_FALSE(channel(0).receiveState().AwaitingResponseChar);

    ports_[0].receive(STX + "abc");
    channel(0).CloseCommPort();
    EXPECT_FALSE(ports_[0].isOpen());
    EXPECT_EQ(channel(0).receiveState().RcvCharCount, 0);
    EXPECT_EQ(view_.lastLabel(0), (PortStateLabel{"Disabled", 0x404040, 3}));
    loop_.advance(5000);
    EXPECT_THAT(messages_.messages, IsEmpty());
}

// The timeout field of this entry holds a word where a number belongs. The port still opens and
// reaches state 1, and only afterwards a single message reports the type mismatch, naming
// OpenCommPort.
TEST_F(DeviceChannelTest, AnInputTimeoutThatIsNoNumberIsReportedAfterTheOpen) {
    directory_.plugIn("/dev/ttyS0");
    ASSERT_TRUE(ini_.WriteString("Equipment", "22", "Slow:0:NONE:2:3:soon:9600:8:N:1"));
    ASSERT_TRUE(ini_.WriteString("Equipment", "Number", "22"));
    configure(0, "Slow", "1", true);
    channel(0).OpenCommPort();
    EXPECT_EQ(channel(0).CommPortState(), 1);
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_THAT(prompt_.shown[0].text, HasSubstr("Type mismatch.\r\nOpenCommPort=8"));
}

// One comm event code and whether it must count as a port error.
struct EventCase {
    int code;
    bool portError;
};

class CommEvents : public ChannelTest, public ::testing::WithParamInterface<EventCase> {};

// Codes 1004, 1006, 1008 and 1009 are line errors: each sets state 5, changes the label and brings
// the window up once. Codes 1005, 1007 and 1010 leave the port connected and the window alone.
// Either way the partial message already in the buffer survives the event and is delivered whole
// once ETX arrives.
TEST_P(CommEvents, OnlyLineErrorsShowPortErrors) {
    directory_.plugIn("/dev/ttyS0");
    configure(0, "NV-310", "1", true);
    channel(0).OpenCommPort();
    ports_[0].receive(STX + "ab");
    // Taken before the event so that only a showing of the window caused by the event is counted.
    const int windowBefore = view_.windowShown;
    ports_[0].commEvent(GetParam().code);
    EXPECT_EQ(channel(0).CommPortState(), GetParam().portError ? 5 : 1);
    EXPECT_EQ(view_.lastLabel(0)->text, GetParam().portError ? "Port Error(s)" : "Connected: COM1");
    EXPECT_EQ(view_.windowShown, windowBefore + (GetParam().portError ? 1 : 0));
    ports_[0].receive(ETX);
    loop_.advance(50);
    EXPECT_THAT(messages_.messages, ElementsAre(std::pair(0, STX + "ab" + ETX)));
}

INSTANTIATE_TEST_SUITE_P(Codes, CommEvents,
                         ::testing::Values(EventCase{1004, true}, EventCase{1006, true},
                                           EventCase{1008, true}, EventCase{1009, true},
                                           EventCase{1005, false}, EventCase{1007, false},
                                           EventCase{1010, false}),
                         [](const auto& info) { return std::to_string(info.param.code); });

// The device is unplugged before the hang-up, so the hang-up finds no device: the state becomes 4
// and the window is shown once.
TEST_F(DeviceChannelTest, AHangUpShowsPortNotFoundAndTheWindow) {
    directory_.plugIn("/dev/ttyS0");
    configure(0, "NV-310", "1", true);
    channel(0).OpenCommPort();
    directory_.unplug("/dev/ttyS0");
    ports_[0].hangUp();
    EXPECT_EQ(channel(0).CommPortState(), 4);
    EXPECT_EQ(view_.lastLabel(0)->text, "Port NOT Found");
    EXPECT_EQ(view_.windowShown, 1);
}

// A message the port leaves unfinished is kept as it came, never parsed;
// one whose last character came is complete and goes on.
TEST_F(DeviceChannelTest, TheMessageUnderWayWhenThePortGoesEndsByItsLastChar) {
    // Each case ends the port's session in its own way and names the reason that its unfinished
    // message must carry.
    struct Case {
        const char* name;
        std::function<void()> end;
        const char* why;
    };
    const Case cases[] = {
        {"lost", [this] { ports_[0].hangUp(); }, "the port was lost before it ended"},
        {"reopened", [this] { channel(0).OpenCommPort(); },
         "the port was opened again before it ended"},
        {"closed", [this] { channel(0).CloseCommPort(); }, "the port was closed before it ended"},
        {"stopped", [this] { channel(0).stop(); }, "the program stopped before it ended"},
    };
    directory_.plugIn("/dev/ttyS0");
    configure(0, "NV-310", "1", true);
    // Each pass reopens the port and clears both message lists, so no case sees another's results.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.messages.clear();
        messages_.incomplete.clear();
        channel(0).OpenCommPort();
        ports_[0].receive(STX + "half");
        // The unfinished STX + "half" must be recorded exactly once as incomplete, with this
        // case's reason, and never parsed.
        c.end();
        loop_.advance(5000);
        EXPECT_THAT(messages_.messages, IsEmpty());
        ASSERT_EQ(messages_.incomplete.size(), 1u);
        EXPECT_EQ(messages_.incomplete[0].message, STX + "half");
        EXPECT_EQ(messages_.incomplete[0].why, c.why);

        // The same ending, now after a message that did arrive whole, delivers it at once without
        // advancing the loop and adds nothing to the incomplete list.
        channel(0).OpenCommPort();
        ports_[0].receive(STX + "whole" + ETX);
        c.end();
        EXPECT_THAT(messages_.messages, ElementsAre(std::pair(0, STX + "whole" + ETX)));
        EXPECT_EQ(messages_.incomplete.size(), 1u);
    }
}

// Channel 0 replays from a file in the home folder named after its model followed by Data.dat.
class GetFromFile : public ChannelTest {
  protected:
    GetFromFile() { configure(0, "NV-310", "1", true); }
    std::string replayFile() const { return home_.file("NV-310Data.dat"); }
};

// With no stored file, the error names the full path, the button is enabled again and progress
// returns to 0.
TEST_F(GetFromFile, WithoutAStoredFileSaysSoAndEnablesTheButton) {
    channel(0).cmdGetData_Click();
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_EQ(prompt_.shown[0].text, "File " + replayFile() + " not found.");
    EXPECT_EQ(prompt_.shown[0].title, "Calvetor Capture: Error");
    EXPECT_EQ(prompt_.shown[0].icon, MessageIcon::Exclamation);
    EXPECT_EQ(view_.getDataEnabled[0], true);
    EXPECT_EQ(view_.progress[0].back(), 0);
}

// Bytes before STX are skipped, and the CR LF after ETX is not part of the message. The button
// stays disabled until the message has gone through the receive path. The trace keeps the whole
// file exactly as it was read.
TEST_F(GetFromFile, AStoredMessageTakesTheReceivePathAndTheButtonWaitsForIt) {
    writeFile(replayFile(), "noise" + STX + "stored\r\n" + ETX + "\r\n");
    channel(0).cmdGetData_Click();
    EXPECT_EQ(view_.getDataEnabled[0], false);
    loop_.advance(50);
    EXPECT_THAT(messages_.messages, ElementsAre(std::pair(0, STX + "stored\r\n" + ETX)));
    EXPECT_EQ(view_.getDataEnabled[0], true);
    EXPECT_EQ(traceEntries().front(),
              (TraceEntry{"cmdGetData-NV-310", "noise" + STX + "stored\r\n" + ETX + "\r\n"}));
}

// Without an STX nothing is handed to the receiver, so the button comes back at once and no
// message ever follows.
TEST_F(GetFromFile, AStoredTextWithoutFirstCharEnablesTheButtonAtOnce) {
    writeFile(replayFile(), "no message here");
    channel(0).cmdGetData_Click();
    EXPECT_EQ(view_.getDataEnabled[0], true);
    loop_.advance(5000);
    EXPECT_THAT(messages_.messages, IsEmpty());
}

// STX plus 32767 characters is 32768 bytes, one over the limit: an overflow is shown at location
// 4, the button is enabled and the buffer stays empty. STX, 32765 characters and ETX make exactly
// 32767 bytes and go through as one message without a second prompt.
TEST_F(GetFromFile, AFileOver32767BytesIsRefused) {
    writeFile(replayFile(), STX + std::string(32767, 'a'));
    channel(0).cmdGetData_Click();
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_THAT(prompt_.shown[0].text,
                HasSubstr("Error Num=6\r\nOverflow.\r\ncmdGetData_Click(0) location = 4"));
    EXPECT_EQ(view_.getDataEnabled[0], true);
    EXPECT_THAT(channel(0).receiveState().MsgBuffer, IsEmpty());

    writeFile(replayFile(), STX + std::string(32765, 'a') + ETX);
    channel(0).cmdGetData_Click();
    loop_.advance(5000);
    EXPECT_EQ(prompt_.shown.size(), 1u);
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0].second.size(), 32767u);
}

} // namespace
} // namespace calvetor::capture
