// calvetor-sim end to end: the tool plays an instrument on a pseudo-terminal
// and the program's own serial port talks to it.
#include "channels/network_port.hpp"
#include "channels/termios_port.hpp"

#include "support/serial_test_support.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/pidfd.h>
#include <sys/wait.h>
#include <unistd.h>

// posix_spawn below hands the tool this process's environment.
extern char** environ;

namespace calvetor::capture {
namespace {

using testing::freeLoopbackPort;
using testing::QtLoop;
using testing::readFile;
using testing::RecordingListener;
using testing::TempFolder;
using testing::writeFile;

const std::string kMessageFile = CALVETOR_SOURCE_DIR "/tests/corpus/NV-310/both-eyes.msg";

// The tool, its event lines collected as they come.
class SimProcess {
  public:
    // Starts the tool with its standard output on a pipe, while its standard input and error stay
    // this process's.
    explicit SimProcess(const std::vector<std::string>& arguments) {
        int output[2];
        // Both pipe ends close on exec; the dup2 in the child makes descriptor 1 a copy without
        // that flag, so only standard output reaches the tool.
        if (pipe2(output, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        // The strings in `all` must outlive posix_spawn, since `argv` points into them.
        std::vector<std::string> all = {CALVETOR_BIN_DIR "/calvetor-sim"};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        const int failure =
            posix_spawn(&process_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // Closing the parent's write end lets a read see end of file once the tool exits.
        close(output[1]);
        if (failure != 0) throw std::runtime_error("cannot start calvetor-sim");
        output_ = output[0];
        // Non-blocking, so that printed() takes only what has already arrived.
        fcntl(output_, F_SETFL, O_NONBLOCK);
    }

    ~SimProcess() {
        // A tool that stop() did not reap (process_ still set) is killed and waited for, so none
        // outlives the test.
        if (process_ > 0) {
            kill(process_, SIGKILL);
            waitpid(process_, nullptr, 0);
        }
        close(output_);
    }

    // Takes what the tool has printed; true when `line` is among its lines.
    bool printed(const std::string& line) {
        char buffer[4096];
        ssize_t count;
        while ((count = read(output_, buffer, sizeof buffer)) > 0)
            pending_.append(buffer, static_cast<std::size_t>(count));
        // Only complete lines move to `lines_`; a partial tail stays in `pending_` for the next
        // call. Earlier lines are kept, so a line printed once answers true on every later call.
        for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
            lines_.push_back(pending_.substr(0, end));
            pending_.erase(0, end + 1);
        }
        return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
    }
    // How many of its lines start with `start`.
    long printedStartingWith(const std::string& start) {
        // This call only collects new lines; its answer is not used.
        printed("");
        return std::count_if(lines_.begin(), lines_.end(),
                             [&](const std::string& line) { return line.starts_with(start); });
    }
    const std::vector<std::string>& lines() const { return lines_; }

    // Asks the tool to end and waits for its exit (at most ten seconds).
    std::optional<int> stop() {
        // The pidfd becomes readable when the process exits, which lets poll bound the wait
        // instead of blocking in waitpid.
        const int exited = pidfd_open(process_, 0);
        if (exited < 0) return std::nullopt;
        kill(process_, SIGTERM);
        pollfd wait{exited, POLLIN, 0};
        const bool ended = poll(&wait, 1, 10'000) == 1;
        close(exited);
        int status = 0;
        // On a time-out, process_ stays set so the destructor kills the tool; an exit by signal
        // gives no value.
        if (!ended || waitpid(process_, &status, 0) != process_) return std::nullopt;
        process_ = -1;
        return WIFEXITED(status) ? std::optional(WEXITSTATUS(status)) : std::nullopt;
    }

  private:
    pid_t process_ = -1;
    int output_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
};

class CalvetorSimTest : public ::testing::Test {
  protected:
    // The constructor body runs after the members, so the folder exists when the INI file is
    // written into it.
    CalvetorSimTest() {
        // NV-310 with an acknowledgement character, for the exchange.
        writeFile(ini, "[Equipment]\r\nNumber=1\r\n1=NV-310:0:NONE:2:3:1000:9600:8:N:1:6\r\n");
        // Lets the listener read each arrival from the port it hears.
        listener.port = &port;
    }

    // The declaration order matters: the folder precedes the paths built from it, and the loop and
    // listener precede the port that uses them. On destruction the port goes first.
    TempFolder folder;
    const std::string ini = folder.file("CalvetorCapture.ini");
    const std::string link = folder.file("ttySIM");
    QtLoop qt;
    RecordingListener listener;
    TermiosPort port{qt.loop(), listener};
};

TEST_F(CalvetorSimTest, SendsAMessageAtTheModelsRateAndHearsTheAcknowledgement) {
    SimProcess sim({"--link", link, "--ini", ini, "--wait-open", "--stay", "--noise", "5",
                    "--chunks", "--seed", "7", "NV-310", kMessageFile});
    // The link exists only after the tool prints its plugged line, so the port opens it only then.
    ASSERT_TRUE(qt.runUntil([&] { return sim.printedStartingWith("plugged /dev/pts/") > 0; }));
    ASSERT_TRUE(port.open(link, {"9600,N,8,1", Handshake::None}));

    const std::string message = readFile(kMessageFile);
    // Five noise bytes come before the message: the count is 5 plus the message size, the tail is
    // the message, and the first STX sits at index 5.
    ASSERT_TRUE(qt.runUntil([&] { return listener.received.size() >= 5 + message.size(); }));
    EXPECT_EQ(listener.received.size(), 5 + message.size());
    EXPECT_TRUE(listener.received.ends_with(message));
    EXPECT_EQ(listener.received.find('\x02'), 5u); // the noise holds no STX
    // The tool prints a line after the act it reports.
    EXPECT_TRUE(qt.runUntil([&] { return sim.printed("sent " + kMessageFile); }));

    // The acknowledgement the tool waits for after sending.
    port.write("\x06");
    EXPECT_TRUE(qt.runUntil([&] { return sim.printed("ack ok"); }));

    listener.received.clear();
    port.write("\x02"
               "SPH 1.25\r\n"
               "\x03");
    // The tool prints the received frame with its control characters named, then answers with a
    // single byte, which the listener sees alone.
    EXPECT_TRUE(qt.runUntil([&] { return sim.printed("received <STX>SPH 1.25<CR><LF><ETX>"); }));
    EXPECT_TRUE(qt.runUntil([&] { return listener.received == "\x06"; }));
    EXPECT_TRUE(qt.runUntil([&] { return sim.printed("answered <0x06>"); }));

    port.close();
    EXPECT_EQ(sim.stop(), 0) << ::testing::PrintToString(sim.lines());
    // symlink_status checks the link itself, so a link left pointing at a gone pseudo-terminal
    // would still fail this check.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
}

TEST_F(CalvetorSimTest, PlaysTheInstrumentBehindANetworkPort) {
    // Each scheme gets its own free port and its own tool run, which is stopped before the next
    // scheme starts.
    for (const std::string scheme : {"rfc2217", "tcp"}) {
        SCOPED_TRACE(scheme);
        const std::string url = scheme + "://127.0.0.1:" + std::to_string(freeLoopbackPort());
        SimProcess sim({"--listen", url, "--ini", ini, "--wait-open", "--stay", "NV-310",
                        kMessageFile, kMessageFile});
        ASSERT_TRUE(qt.runUntil([&] { return sim.printed("plugged " + url); }));
        RecordingListener client;
        NetworkPort network(qt.loop(), client);
        client.port = &network;
        ASSERT_TRUE(network.open(url, {"9600,N,8,1", Handshake::None}));

        // The message's bytes alone: the Telnet negotiation stays out of them.
        const std::string message = readFile(kMessageFile);
        ASSERT_TRUE(qt.runUntil([&] { return client.received.size() >= message.size(); }));
        EXPECT_EQ(client.received, message);
        network.write("\x06");
        EXPECT_TRUE(qt.runUntil([&] { return sim.printed("ack ok"); }));
        ASSERT_TRUE(qt.runUntil([&] { return client.received.size() >= 2 * message.size(); }));
        EXPECT_EQ(client.received, message + message);
        network.write("\x06");
        // Lines are kept across calls, so the second acknowledgement shows as a second line
        // starting with "ack ok".
        EXPECT_TRUE(qt.runUntil([&] { return sim.printedStartingWith("ack ok") == 2; }));

        network.close();
        EXPECT_EQ(sim.stop(), 0) << ::testing::PrintToString(sim.lines());
    }
}

TEST_F(CalvetorSimTest, ReportsAMissingAcknowledgement) {
    // A model time-out of 50 ms: the tool waits 1.05 s for the acknowledgement.
    writeFile(ini, "[Equipment]\r\nNumber=1\r\n1=NV-310:0:NONE:2:3:50:115200:8:N:1:6\r\n");
    // Without --stay, and no acknowledgement is ever written; the tool is not stopped here, so
    // SimProcess's destructor kills it.
    SimProcess sim({"--link", link, "--ini", ini, "--wait-open", "NV-310", kMessageFile});
    ASSERT_TRUE(qt.runUntil([&] { return sim.printedStartingWith("plugged /dev/pts/") > 0; }));
    // The rate matches the 115200 written to the INI file above.
    ASSERT_TRUE(port.open(link, {"115200,N,8,1", Handshake::None}));
    EXPECT_TRUE(qt.runUntil([&] { return sim.printed("ack missing"); }));
}

TEST_F(CalvetorSimTest, UnpluggingHangsUpThePortAndReplugingOffersTheSameLink) {
    // The tool unplugs the link and plugs it back after the given times, with no message to send.
    SimProcess sim({"--link", link, "--ini", ini, "--unplug-after", "300", "--replug-after", "200",
                    "--stay", "NV-310"});
    ASSERT_TRUE(qt.runUntil([&] { return sim.printedStartingWith("plugged /dev/pts/") > 0; }));
    ASSERT_TRUE(port.open(link, {"9600,N,8,1", Handshake::None}));

    EXPECT_TRUE(qt.runUntil([&] { return listener.hangUps == 1; }));
    // The hang-up leaves the port closed, so the open below is a fresh open of the same link path.
    EXPECT_FALSE(port.isOpen());
    EXPECT_TRUE(qt.runUntil([&] { return sim.printed("unplugged"); }));

    // A second plugged line means the link now points at the new pseudo-terminal.
    EXPECT_TRUE(qt.runUntil([&] { return sim.printedStartingWith("plugged /dev/pts/") == 2; }));
    EXPECT_TRUE(port.open(link, {"9600,N,8,1", Handshake::None}));
    EXPECT_EQ(sim.stop(), 0);
}

} // namespace
} // namespace calvetor::capture
