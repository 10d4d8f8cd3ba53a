// The Telnet COM-PORT client without a connection: escaping, the option
// negotiation, the line commands and the line-state notifications.
#include "channels/telnet_com_port.hpp"

#include "support/serial_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using namespace telnet;

std::string bytes(std::initializer_list<unsigned> values) {
    std::string text;
    for (const unsigned value : values)
        text += static_cast<char>(value);
    return text;
}

// Every byte value survives the trip, however the stream is cut.
TEST(TelnetComPortClient, DataCrossesEscapedWhereverTheStreamIsCut) {
    const std::string data = testing::allByteValues() + "\xFF\xFF";
    const std::string wire = telnet::escaped(data);
    EXPECT_EQ(wire.size(), data.size() + 3);
    for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
        TelnetComPortClient client;
        std::string answers;
        std::string received = client.receive(wire.substr(0, cut), answers).data;
        received += client.receive(wire.substr(cut), answers).data;
        ASSERT_EQ(received, data) << "cut at " << cut;
        EXPECT_THAT(answers, IsEmpty());
    }
}

TEST(TelnetComPortClient, AnswersOnlyWhatChangesAnOptionAndRefusesTheUnknown) {
    TelnetComPortClient client;
    EXPECT_EQ(client.offers(),
              bytes({kIac, kWill, 0, kIac, kWill, 3, kIac, kWill, 44, kIac, kDo, 0, kIac, kDo, 3}));
    struct Case {
        std::string fromServer;
        std::string answer;
    };
    const Case cases[] = {
        {bytes({kIac, kDo, 44}), ""},  // agrees to our offer
        {bytes({kIac, kDo, 44}), ""},  // says it again: no loop
        {bytes({kIac, kWill, 0}), ""}, // binary, as asked
        {bytes({kIac, kDo, 0}), ""},
        {bytes({kIac, kDo, 24}), bytes({kIac, kWont, 24})}, // terminal type: not here
        {bytes({kIac, kWill, 1}), bytes({kIac, kDont, 1})}, // echo: not wanted
        {bytes({kIac, kDont, 0}), bytes({kIac, kWont, 0})}, // binary off, confirmed once
        {bytes({kIac, kDont, 0}), ""},
        {bytes({kIac, kDo, 0}), bytes({kIac, kWill, 0})},
    };
    for (const Case& c : cases) {
        std::string answers;
        EXPECT_EQ(client.receive(c.fromServer, answers).data, "");
        EXPECT_EQ(answers, c.answer);
    }
    EXPECT_TRUE(client.comPortAccepted());
    EXPECT_FALSE(client.comPortRefused());
}

TEST(TelnetComPortClient, ARefusedOptionIsKnown) {
    TelnetComPortClient client;
    client.offers();
    std::string answers;
    client.receive(bytes({kIac, kDont, 44}), answers);
    EXPECT_EQ(answers, "");
    EXPECT_FALSE(client.comPortAccepted());
    EXPECT_TRUE(client.comPortRefused());
}

TEST(TelnetComPortClient, LineCommandsCarryTheModelsSettings) {
    LineParameters line = parseLineSettings("115200,E,7,2");
    const std::string sb = bytes({kIac, kSb, 44});
    const std::string se = bytes({kIac, kSe});
    EXPECT_EQ(TelnetComPortClient::lineCommands(line, Handshake::Hardware),
              sb + bytes({1, 0x00, 0x01, 0xC2, 0x00}) + se + // 115200
                  sb + bytes({2, 7}) + se + sb + bytes({3, 3}) + se + sb + bytes({4, 2}) + se + sb +
                  bytes({5, 3}) + se + sb + bytes({10, 0x0E}) + se);
    // A value byte of 255 is escaped inside the command.
    line.baudRate = 0xFFFF;
    EXPECT_NE(TelnetComPortClient::lineCommands(line, Handshake::None)
                  .find(sb + bytes({1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}) + se),
              std::string::npos);
}

TEST(TelnetComPortClient, LineStateNotificationsBecomeLineErrors) {
    TelnetComPortClient client;
    std::string answers;
    const auto received =
        client.receive("ab" + bytes({kIac, kSb, 44, 106, 0x0E, kIac, kSe}) + "cd" +
                           bytes({kIac, kSb, 44, 106, 0x61, kIac, kSe}) +      // no error bits
                           bytes({kIac, kSb, 44, 107, 0xFF, 0xFF, kIac, kSe}), // modem state
                       answers);
    EXPECT_EQ(received.data, "abcd");
    EXPECT_THAT(received.lineErrors, ElementsAre(1004, 1006, 1009));

    // A subnegotiation without end is bounded and data after it comes through.
    const std::string endless(100'000, 'x');
    EXPECT_EQ(client.receive(bytes({kIac, kSb, 44}) + endless, answers).data, "");
    EXPECT_EQ(client.receive(bytes({kIac, kSe}) + "ef", answers).data, "ef");
}

} // namespace
} // namespace calvetor::capture
