#include "channels/termios_port.hpp"
#include "channels/termios_settings.hpp"

#include "app/error.hpp"
#include "support/serial_test_support.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

using testing::allByteValues;
using testing::PtyPair;
using testing::QtLoop;
using testing::RecordingListener;

const LineSettings k9600N81{"9600,N,8,1", Handshake::None};

// Error 380 for `settings`, and nothing opened.
void expectInvalidSettings(SerialPort& port, const std::string& device,
                           const std::string& settings) {
    try {
        port.open(device, {settings, Handshake::None});
        ADD_FAILURE() << "accepted " << settings;
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), codes::kInvalidPropertyValue) << settings;
    }
    EXPECT_FALSE(port.isOpen()) << settings;
}

TEST(LineSettingsText, GivesTheLineParametersOfEveryValidText) {
    struct Case {
        const char* text;
        Handshake handshaking;
        speed_t speed;
        tcflag_t size;
        tcflag_t parityFlags; // of PARENB, PARODD, CMSPAR
        bool twoStopBits;
    };
    const Case cases[] = {
        {"9600,N,8,1", Handshake::None, B9600, CS8, 0, false},
        {"115200,E,7,2", Handshake::Hardware, B115200, CS7, PARENB, true},
        {" 1200 , o , 8 , 1.5 ", Handshake::XonXoff, B1200, CS8, PARENB | PARODD, true},
        {"4800,M,7,1", Handshake::None, B4800, CS7, PARENB | PARODD | CMSPAR, false},
        {"2400,s,5,1", Handshake::None, B2400, CS5, PARENB | CMSPAR, false},
        {"300,N,6,2", Handshake::None, B300, CS6, 0, true},
    };
    for (const Case& c : cases) {
        termios attributes{};
        attributes.c_iflag = ICRNL | IXANY; // left over from an earlier user
        attributes.c_cflag = PARENB | CRTSCTS;
        attributes.c_lflag = ICANON | ECHO | ISIG;
        attributes.c_oflag = OPOST | ONLCR;
        configureRawLine(attributes, parseLineSettings(c.text), c.handshaking);

        EXPECT_EQ(cfgetospeed(&attributes), c.speed) << c.text;
        EXPECT_EQ(cfgetispeed(&attributes), c.speed) << c.text;
        EXPECT_EQ(attributes.c_cflag & CSIZE, c.size) << c.text;
        EXPECT_EQ(attributes.c_cflag & (PARENB | PARODD | CMSPAR), c.parityFlags) << c.text;
        EXPECT_EQ((attributes.c_cflag & CSTOPB) != 0, c.twoStopBits) << c.text;
        EXPECT_EQ((attributes.c_cflag & CRTSCTS) != 0, c.handshaking == Handshake::Hardware);
        EXPECT_EQ(attributes.c_iflag & (IXON | IXOFF | IXANY),
                  c.handshaking == Handshake::XonXoff ? tcflag_t(IXON | IXOFF) : tcflag_t(0));
        EXPECT_EQ(attributes.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
        EXPECT_EQ(attributes.c_iflag & ICRNL, 0u) << c.text;
        EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO | ISIG), 0u) << c.text;
        EXPECT_EQ(attributes.c_oflag & OPOST, 0u) << c.text;
        EXPECT_EQ(attributes.c_cc[VMIN], 1) << c.text;
    }
}

TEST(LineErrors, EveryCounterThatMovedGivesItsEventOnce) {
    struct Case {
        LineErrorCounts before, after;
        std::vector<int> events;
    };
    const Case cases[] = {
        {{}, {}, {}},
        {{1, 2, 3, 4}, {1, 2, 3, 4}, {}},
        {{0, 0, 0, 0}, {5, 0, 0, 0}, {1004}},
        {{0, 0, 0, 0}, {0, 1, 0, 0}, {1006}},
        {{0, 0, 0, 0}, {0, 0, 1, 0}, {1008}},
        {{0, 0, 0, 0}, {0, 0, 0, 3}, {1009}},
        {{7, 7, 7, 7}, {9, 8, 8, 8}, {1004, 1006, 1008, 1009}},
        {{0, 0, 0, 0}, {2, 0, 0, 1}, {1004, 1009}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lineErrorEvents(c.before, c.after), c.events);
}

class TermiosPortTest : public ::testing::Test {
  protected:
    TermiosPortTest() { listener.port = &port; }

    // Opens the pseudo-terminal's slave with 9600,N,8,1.
    void open() { ASSERT_TRUE(port.open(pty.slave(), k9600N81)); }

    // Reads the master until `count` bytes have come or the time is up.
    std::string readMaster(std::size_t count) {
        std::string bytes;
        qt.runUntil([&] {
            bytes += pty.readAvailable();
            return bytes.size() >= count;
        });
        return bytes;
    }

    QtLoop qt;
    PtyPair pty;
    RecordingListener listener;
    TermiosPort port{qt.loop(), listener};
};

TEST_F(TermiosPortTest, OpensTheDeviceRawWithTheModelsSpeedAndHandshaking) {
    ASSERT_TRUE(port.open(pty.slave(), {"19200,N,8,2", Handshake::XonXoff}));
    EXPECT_TRUE(port.isOpen());
    // The master of a pseudo-terminal shows the slave's settings.
    termios attributes{};
    ASSERT_EQ(tcgetattr(pty.master(), &attributes), 0);
    EXPECT_EQ(cfgetispeed(&attributes), B19200);
    EXPECT_NE(attributes.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(attributes.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));
    EXPECT_EQ(attributes.c_lflag & (ICANON | ECHO), 0u);
}

// A pseudo-terminal holds neither parity nor 7 data bits; once it has been
// set up, the kernel refuses every later try that changes nothing else.
TEST_F(TermiosPortTest, ADeviceThatCannotHoldParityOpensEveryTime) {
    for (int open = 1; open <= 3; ++open) {
        ASSERT_TRUE(port.open(pty.slave(), {"9600,E,7,1", Handshake::None})) << open;
        port.close();
    }
    ASSERT_TRUE(port.open(pty.slave(), {"4800,E,7,1", Handshake::None}));
    termios attributes{};
    ASSERT_EQ(tcgetattr(pty.master(), &attributes), 0);
    EXPECT_EQ(cfgetispeed(&attributes), B4800);
}

TEST_F(TermiosPortTest, CarriesEveryByteValueUnchangedBothWays) {
    open();
    port.write(allByteValues());
    EXPECT_EQ(readMaster(256), allByteValues());

    pty.writeAll(allByteValues());
    EXPECT_TRUE(qt.runUntil([&] { return listener.received.size() >= 256; }));
    EXPECT_EQ(listener.received, allByteValues());
    EXPECT_TRUE(listener.events.empty()); // a pseudo-terminal counts no line errors
}

TEST_F(TermiosPortTest, StartsWithEmptyBuffersAndDiscardsInputOnRequest) {
    pty.writeAll("stale"); // waiting before the port was opened
    open();
    pty.writeAll("new");
    qt.runUntil([&] { return listener.received.find("new") != std::string::npos; });
    EXPECT_EQ(listener.received, "new");

    // The loop does not run between these: nothing is read before the discard.
    pty.writeAll("dropped");
    port.discardInput();
    pty.writeAll("kept");
    qt.runUntil([&] { return listener.received.find("kept") != std::string::npos; });
    EXPECT_EQ(listener.received, "newkept");
}

TEST_F(TermiosPortTest, HoldsTheDeviceExclusively) {
    open();
    RecordingListener otherListener;
    TermiosPort other(qt.loop(), otherListener);
    EXPECT_FALSE(other.open(pty.slave(), k9600N81));

    // Other programs meet TIOCEXCL; a privileged one gets through and can see it.
    const int fd = ::open(pty.slave().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        EXPECT_EQ(errno, EBUSY);
    } else {
        int exclusive = 0;
        EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
        EXPECT_EQ(exclusive, 1);
        ::close(fd);
    }

    port.close();
    EXPECT_TRUE(other.open(pty.slave(), k9600N81));
}

enum class HeldBy { Nobody, ExclusiveHolder, LockHolder };

// Another program's hold on `device`: TIOCEXCL as terminal programs take it,
// or a lock as another capture program takes it. -1 for none.
int holdAsAnotherProgram(const std::string& device, HeldBy hold) {
    if (hold == HeldBy::Nobody) return -1;
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(fd, 0) << device;
    const int taken =
        hold == HeldBy::ExclusiveHolder ? ioctl(fd, TIOCEXCL) : flock(fd, LOCK_EX | LOCK_NB);
    EXPECT_EQ(taken, 0) << device;
    return fd;
}

// The reason the window's tooltip and --check name, found by the port that
// tried. A privileged program gets past another's exclusive hold.
TEST_F(TermiosPortTest, AFailedOpenRecordsWhy) {
    struct Case {
        const char* what;
        std::string device;
        HeldBy heldBy;
        PortProblem problem;
        int error;
    };
    const Case cases[] = {
        {"no device", "/dev/calvetor-no-such-port", HeldBy::Nobody, PortProblem::Missing, ENOENT},
        {"held exclusively", pty.slave(), HeldBy::ExclusiveHolder, PortProblem::Busy, EBUSY},
        {"locked", pty.slave(), HeldBy::LockHolder, PortProblem::Busy, EWOULDBLOCK},
        {"not a terminal", "/dev/null", HeldBy::Nobody, PortProblem::None, ENOTTY},
        {"free after all that", pty.slave(), HeldBy::Nobody, PortProblem::None, 0},
    };
    for (const Case& c : cases) {
        if (c.heldBy == HeldBy::ExclusiveHolder && geteuid() == 0) {
            std::cout << "root opens a device held exclusively: not tried\n";
            continue;
        }
        const int held = holdAsAnotherProgram(c.device, c.heldBy);
        const PortAccess probed = TermiosPort::probe(c.device);
        EXPECT_EQ(port.open(c.device, k9600N81), c.error == 0) << c.what;
        for (const PortAccess& access : {port.openProblem(), probed}) {
            EXPECT_EQ(access.problem, c.problem) << c.what;
            EXPECT_EQ(access.error, c.error) << c.what;
        }
        port.close();
        if (held >= 0) {
            ioctl(held, TIOCNXCL); // outlives the descriptor on a pseudo-terminal
            ::close(held);
        }
    }
}

TEST_F(TermiosPortTest, ADeviceThisUserMayNotOpenNamesItsGroup) {
    if (geteuid() == 0)
        GTEST_SKIP() << "root opens every device; --check's test meets this as nobody";
    ASSERT_EQ(chmod(pty.slave().c_str(), 0060), 0);
    EXPECT_FALSE(port.open(pty.slave(), k9600N81));
    EXPECT_EQ(port.openProblem().problem, PortProblem::NoPermission);
    EXPECT_EQ(port.openProblem().error, EACCES);
    EXPECT_FALSE(port.openProblem().group.empty());
}

TEST_F(TermiosPortTest, RefusesWhatIsNotATerminal) {
    EXPECT_FALSE(port.open("/dev/null", k9600N81));
    EXPECT_FALSE(port.open("/nonexistent/ttyUSB9", k9600N81));
    EXPECT_FALSE(port.isOpen());
}

TEST_F(TermiosPortTest, LargeWritesNeverBlockAndArriveWholeOnceRead) {
    open();
    // Far more than the pseudo-terminal holds while nobody reads the master
    // (some 20 KiB); beyond what the port holds back, a write is refused whole.
    const auto pattern = [](std::size_t size) {
        std::string bytes;
        for (std::size_t i = 0; i < size; ++i)
            bytes += static_cast<char>(i % 251);
        return bytes;
    };
    std::string accepted = pattern(48 * 1024);
    port.write(accepted);
    const std::string chunk = pattern(8 * 1024);
    bool refused = false;
    for (int i = 0; i < 12 && !refused; ++i) {
        try {
            port.write(chunk);
            accepted += chunk;
        } catch (const Error& error) {
            EXPECT_EQ(error.number(), codes::kTransmitBufferFull);
            refused = true;
        }
    }
    EXPECT_TRUE(refused);

    const std::string arrived = readMaster(accepted.size());
    EXPECT_EQ(arrived.size(), accepted.size());
    EXPECT_TRUE(arrived == accepted);
    // Once the queue has drained the port takes text again.
    port.write("more");
    EXPECT_EQ(readMaster(4), "more");
}

// An instrument that stops taking output (XOFF, CTS, or here a far end that
// does not read) and takes it again later never gets what the port held
// back when its output was discarded; the next text goes out.
TEST_F(TermiosPortTest, DiscardedOutputNeverReachesTheInstrumentLater) {
    open();
    const std::string stale(TermiosPort::kMaxPendingOutput, 'S');
    port.write(stale);
    port.discardOutput();
    port.write("fresh");
    std::string arrived;
    qt.runUntil([&] {
        arrived += pty.readAvailable();
        return arrived.ends_with("fresh");
    });
    EXPECT_TRUE(arrived.ends_with("fresh"));
    EXPECT_LT(arrived.size(), stale.size()) << "nothing was held back";
}

TEST_F(TermiosPortTest, HangUpClosesThePortAndTellsTheListenerOnce) {
    open();
    pty.closeMaster();
    EXPECT_TRUE(qt.runUntil([&] { return listener.hangUps > 0; }));
    EXPECT_FALSE(port.isOpen());
    qt.runPending(); // whatever the hang-up left queued
    EXPECT_EQ(listener.hangUps, 1);
    EXPECT_EQ(port.readAll(), "");
    try {
        port.write("x");
        ADD_FAILURE() << "a closed port took text";
    } catch (const Error& error) {
        EXPECT_EQ(error.number(), codes::kPortNotOpen);
    }
}

TEST_F(TermiosPortTest, RefusesSettingsItCannotTakeWithInvalidPropertyValue) {
    for (const char* settings :
         {"9601,N,8,1", "14400,N,8,1", "9600,X,8,1", "9600,N,9,1", "9600,N,4,1", "9600,N,8,3",
          "9600,N,8", "9600,N,8,1,1", "", "fast,N,8,1"})
        expectInvalidSettings(port, pty.slave(), settings);
    // Also while open: the port it had stays usable only through a new open.
    open();
    expectInvalidSettings(port, pty.slave(), "9600;N;8;1");
}

// Counters fed by the test, one look per call.
class ScriptedCounters {
  public:
    explicit ScriptedCounters(std::deque<std::optional<LineErrorCounts>> looks)
        : looks_(std::move(looks)) {}
    std::optional<LineErrorCounts> operator()(int) {
        if (looks_.empty()) return last_;
        last_ = looks_.front();
        looks_.pop_front();
        return last_;
    }

  private:
    std::deque<std::optional<LineErrorCounts>> looks_;
    std::optional<LineErrorCounts> last_;
};

TEST(TermiosPortLineErrors, ComparesTheCountersAfterEveryReadFromTheOpen) {
    QtLoop qt;
    PtyPair pty;
    RecordingListener listener;
    auto counters = std::make_shared<ScriptedCounters>(std::deque<std::optional<LineErrorCounts>>{
        LineErrorCounts{3, 0, 0, 1}, // at the open: errors from before count for nothing
        LineErrorCounts{4, 0, 0, 2}, // after the first read: framing and parity
        LineErrorCounts{4, 0, 0, 2}});
    TermiosPort port(qt.loop(), listener, [counters](int fd) { return (*counters)(fd); });
    listener.port = &port;
    ASSERT_TRUE(port.open(pty.slave(), k9600N81));

    pty.writeAll("a");
    ASSERT_TRUE(qt.runUntil([&] { return listener.received == "a"; }));
    qt.runUntil([&] { return !listener.events.empty(); });
    EXPECT_EQ(listener.events, (std::vector<int>{1004, 1009}));

    pty.writeAll("b");
    ASSERT_TRUE(qt.runUntil([&] { return listener.received == "ab"; }));
    EXPECT_EQ(listener.events.size(), 2u);
}

TEST(TermiosPortLineErrors, ADeviceWithoutCountersReportsNone) {
    QtLoop qt;
    PtyPair pty;
    RecordingListener listener;
    TermiosPort port(qt.loop(), listener, [](int) { return std::optional<LineErrorCounts>(); });
    listener.port = &port;
    ASSERT_TRUE(port.open(pty.slave(), k9600N81));
    pty.writeAll("abc");
    ASSERT_TRUE(qt.runUntil([&] { return listener.received == "abc"; }));
    EXPECT_TRUE(listener.events.empty());
}

} // namespace
} // namespace calvetor::capture
