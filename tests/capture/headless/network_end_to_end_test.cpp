// calvetor-captured with instruments behind a real device server: Debian's
// ser2net, started by the test on 127.0.0.1 and serving pseudo-terminals the
// test plays the instruments on. Also what a clinic's server needs besides:
// ports that come back by themselves, and several program folders at once.
#include "support/captured_process.hpp"
#include "support/serial_test_support.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

extern char** environ;

namespace calvetor::capture::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kAck = '\x06';
const char* const kReport = "AutoDioptrixMS/all-blocks.msg";

std::string ser2netProgram() {
    for (const char* candidate : {"/usr/sbin/ser2net", "/usr/bin/ser2net"})
        if (access(candidate, X_OK) == 0) return candidate;
    return {};
}

// ser2net serving `device` on two accepters of 127.0.0.1: Telnet with the
// COM-PORT option, and raw TCP for `rawDevice`.
class Ser2net {
  public:
    Ser2net(const TempFolder& folder, const std::string& device, const std::string& rawDevice)
        : config_(folder.file("ser2net.yaml")), log_(folder.file("ser2net.log")) {
        writeFile(config_, "connection: &telnet\n"
                           "  accepter: telnet(rfc2217),tcp,127.0.0.1," +
                               std::to_string(rfc2217Port) +
                               "\n"
                               "  connector: serialdev," +
                               device +
                               ",9600n81,local\n"
                               "connection: &raw\n"
                               "  accepter: tcp,127.0.0.1," +
                               std::to_string(rawPort) +
                               "\n"
                               "  connector: serialdev," +
                               rawDevice + ",9600n81,local\n");
        start();
    }
    ~Ser2net() { stop(); }
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    void start() {
        const std::string program = ser2netProgram();
        std::vector<std::string> arguments{program, "-n", "-c", config_, "-P", config_ + ".pid"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int failure = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (failure != 0) throw std::runtime_error("cannot start ser2net");
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    const unsigned short rfc2217Port = freeLoopbackPort();
    const unsigned short rawPort = [this] {
        unsigned short port;
        while ((port = freeLoopbackPort()) == rfc2217Port) {
        }
        return port;
    }();

  private:
    std::string config_, log_;
    pid_t pid_ = -1;
};

// A program folder with the site's templates and equipment list,
// AutoDioptrixMS at 19200 baud with two stop bits unless `line` says
// otherwise, so that the line a device server is given shows.
class ProgramFolder {
  public:
    explicit ProgramFolder(const std::string& line = "19200:8:N:2:6") {
        for (const auto& entry : fs::directory_iterator(CALVETOR_SOURCE_DIR "/site"))
            if (entry.path().extension() == ".xml") fs::copy(entry.path(), home.path());
        fs::create_directories(out());
        equipment_ = readFile(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini");
        equipment_ = equipment_.substr(equipment_.find("\n[Equipment]") + 1);
        const std::string entry = "19=AutoDioptrixMS:0:NONE:2:3:2000:";
        const std::size_t at = equipment_.find(entry) + entry.size();
        equipment_.replace(at, equipment_.find('\n', at) - at, line);
    }

    // Devices 1 to 4 capture AutoDioptrixMS reports from `ports` ("" or
    // none: switched off).
    void usePorts(const std::vector<std::string>& ports) const {
        std::string sections;
        for (std::size_t device = 1; device <= 4; ++device) {
            const std::string port = device <= ports.size() ? ports[device - 1] : "";
            sections += "[" + std::to_string(device) +
                        "]\nDeviceActive=" + (port.empty() ? "N" : "Y") +
                        "\nDeviceName=AutoDioptrixMS\nCommPort=" + port + "\nDataPath=" + out() +
                        "\nUniqueXMLFileName=Y\nConnection=Local File\n";
        }
        writeFile(home.file("CalvetorCapture.ini"), sections + equipment_);
    }
    std::string out() const { return home.file("out/"); }

    TempFolder home;

  private:
    std::string equipment_;
};

// A document without its exam date and time, which are the moment of capture.
std::string withoutExamTime(std::string document) {
    for (const std::string tag : {"ExamDate", "ExamTime"}) {
        const std::size_t start = document.find("<" + tag + ">");
        const std::size_t end = document.find("</" + tag + ">");
        if (start != std::string::npos && end != std::string::npos)
            document.erase(start, end - start);
    }
    return document;
}

class NetworkEndToEnd : public ::testing::Test {
  protected:
    void SetUp() override {
        if (ser2netProgram().empty())
            GTEST_SKIP() << "ser2net is not installed (scripts/install-deps.sh installs it)";
    }

    // Waits for the program's line `line` to appear `times` times.
    bool saysTimes(CapturedProcess& program, const std::string& line, std::size_t times,
                   ProgramActivity& activity, std::chrono::milliseconds limit = 30s) {
        return activity.until(
            [&] {
                const std::string output = program.output();
                std::size_t count = 0;
                for (std::size_t at = output.find(line + "\n"); at != std::string::npos;
                     at = output.find(line + "\n", at + 1))
                    ++count;
                return count >= times;
            },
            limit);
    }
    // Writes the report into `instrument`; waits for its acknowledgement and
    // for the `count`th document of `folder`.
    void capture(PtyPair& instrument, const ProgramFolder& folder, std::size_t count,
                 ProgramActivity& activity) {
        instrument.writeAll(corpus(kReport));
        std::string answer;
        EXPECT_TRUE(activity.until(
            [&] {
                answer += instrument.readAvailable();
                return answer == std::string(1, kAck);
            },
            30s, {instrument.master()}))
            << "answer " << answer.size();
        EXPECT_TRUE(activity.until(
            [&] { return documents(folder.out(), "AutoDioptrixMS_").size() == count; }));
    }
};

TEST_F(NetworkEndToEnd, AnInstrumentBehindSer2netIsCapturedAsALocalOneThroughRestarts) {
    PtyPair telnetInstrument, rawInstrument, localInstrument;
    ProgramFolder folder;
    Ser2net server(folder.home, telnetInstrument.slave(), rawInstrument.slave());
    const std::string telnetPort = "127.0.0.1:" + std::to_string(server.rfc2217Port);
    const std::string rawPort = "127.0.0.1:" + std::to_string(server.rawPort);
    folder.usePorts({"rfc2217://" + telnetPort, "tcp://" + rawPort, localInstrument.slave()});
    ProgramActivity activity;
    activity.watch(folder.home.path());
    activity.watch(folder.out());

    CapturedProcess program(folder.home.path(), folder.home.file("stderr.txt"));
    ASSERT_TRUE(activity.until([&] {
        return program.said("Device 1: Connected: " + telnetPort) &&
               program.said("Device 2: Connected: " + rawPort) &&
               program.said("Device 3: Connected: " + localInstrument.slave());
    })) << program.output();

    // The same report from each instrument: the same document.
    capture(telnetInstrument, folder, 1, activity);
    capture(rawInstrument, folder, 2, activity);
    capture(localInstrument, folder, 3, activity);
    const std::vector<std::string> made = documents(folder.out(), "AutoDioptrixMS_");
    ASSERT_EQ(made.size(), 3u);
    for (const std::string& document : made)
        EXPECT_EQ(withoutExamTime(readFile(document)), withoutExamTime(readFile(made[0])));

    // ser2net set the Telnet instrument's line as the model has it (the
    // acknowledgement went after the line commands); the raw one keeps
    // ser2net's own.
    termios line{};
    ASSERT_EQ(tcgetattr(telnetInstrument.master(), &line), 0);
    EXPECT_EQ(cfgetispeed(&line), B19200);
    EXPECT_NE(line.c_cflag & CSTOPB, 0u);
    ASSERT_EQ(tcgetattr(rawInstrument.master(), &line), 0);
    EXPECT_EQ(cfgetispeed(&line), B9600);

    // The device server goes away and comes back: both network channels say
    // so and capture again by themselves.
    server.stop();
    EXPECT_TRUE(activity.until([&] {
        return program.said("Device 1: Port NOT Found") && program.said("Device 2: Port NOT Found");
    })) << program.output();
    server.start();
    EXPECT_TRUE(saysTimes(program, "Device 1: Connected: " + telnetPort, 2, activity) &&
                saysTimes(program, "Device 2: Connected: " + rawPort, 2, activity))
        << program.output();
    capture(telnetInstrument, folder, 4, activity);
    capture(rawInstrument, folder, 5, activity);
    EXPECT_EQ(program.stop(), 0);
}

// Nobody may be at the window: a port another program holds at the start
// is captured by itself once it is let go.
TEST_F(NetworkEndToEnd, APortHeldByAnotherProgramIsCapturedOnceReleased) {
    PtyPair instrument;
    ProgramFolder folder;
    folder.usePorts({instrument.slave()});
    const int holder = open(instrument.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    ProgramActivity activity;
    activity.watch(folder.home.path());
    activity.watch(folder.out());

    CapturedProcess program(folder.home.path(), folder.home.file("stderr.txt"));
    ASSERT_TRUE(activity.until([&] { return program.said("Device 1: NOT Connected"); }))
        << program.output();
    close(holder);
    EXPECT_TRUE(activity.until(
        [&] { return program.said("Device 1: Connected: " + instrument.slave()); }, 10s))
        << program.output();
    capture(instrument, folder, 1, activity);
    EXPECT_EQ(program.stop(), 0);
}

// A pseudo-terminal holds no parity: the channel connects at every start.
TEST_F(NetworkEndToEnd, APtyChannelWithParityConnectsAtEveryStart) {
    PtyPair instrument;
    ProgramFolder folder("9600:7:E:1:6");
    folder.usePorts({instrument.slave()});
    ProgramActivity activity;
    activity.watch(folder.home.path());
    for (int start = 1; start <= 2; ++start) {
        CapturedProcess program(folder.home.path(),
                                folder.home.file("stderr" + std::to_string(start) + ".txt"));
        EXPECT_TRUE(activity.until([&] {
            return program.said("Device 1: Connected: " + instrument.slave()) ||
                   program.said("Device 1: NOT Connected");
        })) << program.output();
        EXPECT_TRUE(program.said("Device 1: Connected: " + instrument.slave()))
            << "start " << start << "\n"
            << program.output();
        EXPECT_EQ(program.stop(), 0);
    }
}

// A device server that never answers the COM-PORT option: the data is
// captured all the same.
TEST_F(NetworkEndToEnd, AServerThatNeverAnswersAnOptionStillCarriesReports) {
    LoopbackServer server;
    ProgramFolder folder;
    const std::string port = "127.0.0.1:" + std::to_string(server.port());
    folder.usePorts({"rfc2217://" + port});
    ProgramActivity activity;
    activity.watch(folder.home.path());
    activity.watch(folder.out());

    CapturedProcess program(folder.home.path(), folder.home.file("stderr.txt"));
    ASSERT_TRUE(activity.until([&] {
        // Said once connected: the connection waits to be taken.
        return program.said("Device 1: Connected: " + port) && server.accept();
    })) << program.output();
    server.send(corpus(kReport));
    EXPECT_TRUE(
        activity.until([&] { return documents(folder.out(), "AutoDioptrixMS_").size() == 1; }));
    std::string wire;
    EXPECT_TRUE(activity.until([&] {
        wire += server.receiveAvailable();
        return wire.ends_with(std::string(1, kAck));
    }));
    EXPECT_EQ(program.stop(), 0);
}

// One machine, several program folders: each serves its own channels, and a
// second start on a folder already served is turned away.
TEST_F(NetworkEndToEnd, TwoProgramFoldersAreServedAtOnce) {
    PtyPair first, second;
    ProgramFolder one, two;
    one.usePorts({first.slave()});
    two.usePorts({second.slave()});
    ProgramActivity activity;
    for (const ProgramFolder* folder : {&one, &two}) {
        activity.watch(folder->home.path());
        activity.watch(folder->out());
    }
    CapturedProcess programOne(one.home.path(), one.home.file("stderr.txt"));
    CapturedProcess programTwo(two.home.path(), two.home.file("stderr.txt"));
    ASSERT_TRUE(activity.until([&] {
        return programOne.said("Device 1: Connected: " + first.slave()) &&
               programTwo.said("Device 1: Connected: " + second.slave());
    })) << programOne.output()
        << programTwo.output();
    capture(first, one, 1, activity);
    capture(second, two, 1, activity);

    CapturedProcess third(one.home.path(), one.home.file("third.txt"));
    EXPECT_EQ(third.wait(), 1);
    EXPECT_TRUE(third.said("The Calvetor Capture application is already running."))
        << third.output();
    EXPECT_EQ(programOne.stop(), 0);
    EXPECT_EQ(programTwo.stop(), 0);
}

} // namespace
} // namespace calvetor::capture::testing
