// A network port against a server of the test's own on 127.0.0.1, on Qt's
// event loop: the connection made without blocking, the COM-PORT commands
// once the server agrees, Telnet escaping both ways, a server that never
// answers, raw TCP, and connections refused or lost.
#include "channels/network_port.hpp"

#include "app/error.hpp"

#include "support/serial_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using namespace testing;
using namespace std::chrono_literals;

// Builds a byte string from numeric values, narrowing each to `char`, so Telnet commands can be
// written as their codes.
std::string bytes(std::initializer_list<unsigned> values) {
    std::string text;
    for (const unsigned value : values)
        text += static_cast<char>(value);
    return text;
}

class NetworkPortTest : public ::testing::Test {
  protected:
    // Links the listener to the port under test.
    NetworkPortTest() { listener.port = &port; }

    std::string url(const std::string& scheme) const {
        // Points at the loopback server on whatever port it was given.
        return scheme + "://127.0.0.1:" + std::to_string(server.port());
    }
    // Opens the port and waits until the server holds the connection.
    void connect(const std::string& scheme, const LineSettings& settings = {"9600,N,8,1"}) {
        // `open` returns while the connection is still being made. The connect is reported only
        // from the event loop, after `open` has returned.
        ASSERT_TRUE(port.open(url(scheme), settings));
        EXPECT_TRUE(port.connecting());
        EXPECT_EQ(listener.connects, 0) << "told only after open() answered";
        ASSERT_TRUE(qt.runUntil([&] { return server.accept() && listener.connects == 1; }));
        EXPECT_FALSE(port.connecting());
    }
    // What the server receives until `enough` holds.
    std::string serverReceives(const std::function<bool(const std::string&)>& enough) {
        std::string wire;
        // The result of `runUntil` is ignored here, so on a timeout the caller's comparison shows
        // what did arrive.
        qt.runUntil([&] {
            wire += server.receiveAvailable();
            return enough(wire);
        });
        return wire;
    }

    QtLoop qt;
    LoopbackServer server;
    RecordingListener listener;
    NetworkPort port{qt.loop(), listener};
};

TEST_F(NetworkPortTest, Rfc2217SendsTheLineOnceTheServerAgreesAndEscapesBothWays) {
    const LineSettings settings{"19200,E,7,1", Handshake::Hardware};
    connect("rfc2217", settings);
    // A reference client supplies the option offers and line commands that the port is expected to
    // send.
    TelnetComPortClient reference;
    const std::string offers = reference.offers();
    EXPECT_EQ(serverReceives([&](const std::string& wire) { return wire.size() >= offers.size(); }),
              offers);

    const std::string data = allByteValues();
    // The server agrees with DO COM-PORT and sends every byte value Telnet-escaped. The line
    // commands should follow only after this agreement.
    server.send(bytes({telnet::kIac, telnet::kDo, telnet::kComPortOption}) + telnet::escaped(data));
    const std::string line = TelnetComPortClient::lineCommands(parseLineSettings(settings.settings),
                                                               settings.handshaking);
    EXPECT_EQ(serverReceives([&](const std::string& wire) { return wire.size() >= line.size(); }),
              line);
    // The listener must receive the data unescaped.
    ASSERT_TRUE(qt.runUntil([&] { return listener.received.size() >= data.size(); }));
    EXPECT_EQ(listener.received, data);

    port.write(data);
    // Waits past `data.size()` bytes, since the escaped form is expected to be longer than the
    // data.
    EXPECT_EQ(serverReceives([&](const std::string& wire) { return wire.size() > data.size(); }),
              telnet::escaped(data));

    server.send(bytes({telnet::kIac, telnet::kSb, 44, 106, 0x08, telnet::kIac, telnet::kSe}));
    ASSERT_TRUE(qt.runUntil([&] { return !listener.events.empty(); }));
    // The port's report of this subnegotiation is a single event, 1004, with no notice.
    EXPECT_THAT(listener.events, ElementsAre(1004));
    EXPECT_THAT(listener.notices, IsEmpty());
}

// A device server that ignores the option still carries the data at once;
// that it kept its own line settings is said once.
TEST_F(NetworkPortTest, AServerThatNeverAnswersTheOptionIsNotWaitedOn) {
    connect("rfc2217");
    // The data is written before any answer to the option, and it must still reach the wire after
    // the WILL offer.
    port.write("\x06");
    EXPECT_THAT(serverReceives([](const std::string& wire) { return wire.ends_with('\x06'); }),
                StartsWith(bytes({telnet::kIac, telnet::kWill})));
    server.send("report");
    ASSERT_TRUE(qt.runUntil([&] { return listener.received == "report"; }));

    // The notice comes only after the 3 s wait for the option, so the loop is given up to 10 s.
    ASSERT_TRUE(qt.runUntil([&] { return !listener.notices.empty(); }, 10s));
    EXPECT_THAT(listener.notices,
                ElementsAre("the device server 127.0.0.1:" + std::to_string(server.port()) +
                            " did not take the COM-PORT option within 3 s: its own line "
                            "settings stay"));
    // An unanswered option leaves the connection open.
    EXPECT_TRUE(port.isOpen());
}

TEST_F(NetworkPortTest, RawTcpCarriesBytesUnchanged) {
    // Raw TCP ignores the line settings, so even text that is not settings is accepted.
    connect("tcp", {"no line settings here", Handshake::None});
    const std::string data = allByteValues();
    port.write(data);
    EXPECT_EQ(serverReceives([&](const std::string& wire) { return wire.size() >= data.size(); }),
              data);
    server.send(data);
    ASSERT_TRUE(qt.runUntil([&] { return listener.received.size() >= data.size(); }));
    EXPECT_EQ(listener.received, data);
}

TEST_F(NetworkPortTest, ARefusedOrLostConnectionHangsUpOnce) {
    // `open` still succeeds, because the refusal arrives later from the loop as a hang-up.
    ASSERT_TRUE(port.open("tcp://127.0.0.1:1", {})); // nobody behind it
    ASSERT_TRUE(qt.runUntil([&] { return listener.hangUps == 1; }));
    EXPECT_FALSE(port.isOpen());
    EXPECT_EQ(listener.connects, 0);

    // The same port object is reused after its first hang-up.
    connect("tcp");
    server.send("last words");
    server.closeConnection();
    ASSERT_TRUE(qt.runUntil([&] { return listener.hangUps == 2; }));
    EXPECT_EQ(listener.received, "last words");
    EXPECT_FALSE(port.isOpen());
    // Runs whatever events are still posted, to show that no second hang-up is reported for the
    // lost connection.
    qt.runPending();
    EXPECT_EQ(listener.hangUps, 2);
    // Writing once the connection is lost throws.
    EXPECT_THROW(port.write("x"), Error);
}

// A server that takes no connection (its queue full of ones it never
// accepted) is given up after the connection limit.
TEST_F(NetworkPortTest, AConnectionNotMadeWithinTheLimitHangsUp) {
    std::vector<int> waiting;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(server.port());
    // Sixteen non-blocking connects that the server never accepts fill its queue, so the port's
    // own connect cannot complete.
    for (int queued = 0; queued < 16; ++queued) {
        waiting.push_back(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(waiting.back(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(port.open(url("tcp"), {}));
    ASSERT_TRUE(qt.runUntil([&] { return listener.hangUps == 1; }, 20s));
    // The hang-up must not come before the port's connection limit has passed.
    EXPECT_GE(std::chrono::steady_clock::now() - started, NetworkPort::kConnectLimit);
    EXPECT_EQ(listener.connects, 0);
    // The queued sockets are closed by hand, because the test opened them outside any owner.
    for (const int fd : waiting)
        close(fd);
}

TEST_F(NetworkPortTest, AClosedPortTellsNothingMore) {
    ASSERT_TRUE(port.open(url("tcp"), {}));
    port.close();
    EXPECT_FALSE(port.isOpen());
    // The lookup posted before the close runs now, and it must neither connect nor report
    // anything.
    qt.runPending(); // the lookup it had posted
    EXPECT_FALSE(server.accept());
    EXPECT_EQ(listener.connects + listener.hangUps, 0);
    // An address without a port is rejected by `open` itself, which returns false.
    EXPECT_FALSE(port.open("tcp://no-port-here", {}));
}

} // namespace
} // namespace calvetor::capture
