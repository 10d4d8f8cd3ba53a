// calvetor-captured as a clinic runs it, with this test as its instruments
// on pseudo-terminals: reports become documents and are answered, an EMR
// document becomes a command at the refractor head (only once its writer
// has closed it), and an unplugged port comes back by itself while the
// other channels keep capturing.
#include "support/captured_process.hpp"
#include "support/serial_test_support.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <poll.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace calvetor::capture::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kAck = '\x06';

class CapturedEndToEnd : public ::testing::Test {
  protected:
    CapturedEndToEnd() {
        for (const auto& entry : fs::directory_iterator(CALVETOR_SOURCE_DIR "/site"))
            if (entry.path().extension() == ".xml") fs::copy(entry.path(), home_.path());
        fs::create_directories(home_.file("out"));
        fs::create_directories(home_.file("in"));
        fs::create_symlink(tonometer_->slave(), tonometerLink());
        const std::string site = readFile(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini");
        writeFile(home_.file("CalvetorCapture.ini"),
                  channel(1, "NV-310", lensmeter_.slave(), "") +
                      channel(2, "AutoDioptrixMS", refractor_.slave(), home_.file("in/")) +
                      channel(3, "TQ-410", tonometerLink(), "") +
                      "[4]\nDeviceActive=N\nDeviceName=NV-310\nCommPort=4\nDataPath=\n"
                      "Connection=Local File\n" +
                      site.substr(site.find("\n[Equipment]") + 1));
        for (const std::string& folder : {home_.path(), out(), home_.file("in/")})
            activity_.watch(folder);
    }

    std::string channel(int device, const std::string& model, const std::string& port,
                        const std::string& input) const {
        return "[" + std::to_string(device) + "]\nDeviceActive=Y\nDeviceName=" + model +
               "\nCommPort=" + port + "\nDataPath=" + home_.file("out/") + "\nInDataPath=" + input +
               "\nUniqueXMLFileName=Y\nConnection=Local File\nWebDeviceID=\n";
    }
    std::string tonometerLink() const { return home_.file("tonometer"); }
    std::string out() const { return home_.file("out/"); }

    // Writes `bytes` in pieces of `piece` bytes, one write each, as a slow
    // instrument's adapter hands them over. A pause between them could
    // outlast the quiet period on a busy machine and end the message; how the
    // reads split it is the framing tests' subject.
    static void sendInPieces(PtyPair& port, const std::string& bytes, std::size_t piece) {
        for (std::size_t at = 0; at < bytes.size(); at += piece)
            port.writeAll(bytes.substr(at, piece));
    }

    TempFolder home_;
    PtyPair lensmeter_, refractor_;
    std::unique_ptr<PtyPair> tonometer_ = std::make_unique<PtyPair>();
    ProgramActivity activity_;
};

TEST_F(CapturedEndToEnd, ServesInstrumentsBothWaysAndSurvivesAnUnpluggedPort) {
    CapturedProcess program(home_.path(), home_.file("stderr.txt"));
    ASSERT_TRUE(activity_.until([&] {
        return program.said("Device 1: Connected: " + lensmeter_.slave()) &&
               program.said("Device 2: Connected: " + refractor_.slave()) &&
               program.said("Device 3: Connected: " + tonometerLink());
    })) << program.output();

    // Noise, then a report in pieces: one document, nothing to answer.
    sendInPieces(lensmeter_, "\x15noise" + corpus("NV-310/both-eyes.msg"), 7);
    ASSERT_TRUE(activity_.until([&] { return documents(out(), "NV-310_").size() == 1; }));
    EXPECT_NE(readFile(documents(out(), "NV-310_")[0]).find("<Lensmeter_Data>"), std::string::npos);

    // A refractor head's report is answered with its acknowledgement.
    sendInPieces(refractor_, corpus("AutoDioptrixMS/all-blocks.msg"), 64);
    ASSERT_TRUE(activity_.until([&] { return documents(out(), "AutoDioptrixMS_").size() == 1; }));
    EXPECT_EQ(refractor_.readAvailable(), std::string(1, kAck));

    // An EMR document still being written is not taken.
    const std::string order = home_.file("in/order.xml");
    const int writer = open(order.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string document =
        readFile(CALVETOR_SOURCE_DIR "/docs/examples/emr-input-AutoDioptrixMS.xml");
    ASSERT_EQ(write(writer, document.data(), document.size()),
              static_cast<ssize_t>(document.size()));
    // The input scan opens it for a read lease on every look; two looks, both
    // refused while the writer holds it.
    ASSERT_TRUE(
        activity_.until([&] { return activity_.count("order.xml", IN_CLOSE_NOWRITE) >= 2; }));
    EXPECT_EQ(refractor_.readAvailable(), "");
    EXPECT_TRUE(fileExists(order));
    close(writer);

    std::string command;
    ASSERT_TRUE(activity_.until(
        [&] {
            command += refractor_.readAvailable();
            return command.ends_with("\x03");
        },
        30s, {refractor_.master()}))
        << command;
    EXPECT_TRUE(command.starts_with("\x02"
                                    "COMP500\r\n"))
        << command;
    EXPECT_NE(command.find("PAT_ID :12345\r\n"), std::string::npos) << command;
    refractor_.writeAll(std::string(1, kAck));
    EXPECT_TRUE(activity_.until([&] { return !fileExists(order); }));

    // The tonometer's adapter is pulled: the channel says so within the
    // port watch's four ticks, and the lensmeter goes on being served.
    tonometer_->closeMaster();
    fs::remove(tonometerLink());
    EXPECT_TRUE(activity_.until([&] { return program.said("Device 3: Port NOT Found"); }, 4500ms));
    for (const std::string& earlier : documents(out(), "NV-310_"))
        fs::remove(earlier);
    lensmeter_.writeAll(corpus("NV-310/both-eyes.msg"));
    EXPECT_TRUE(activity_.until([&] { return documents(out(), "NV-310_").size() == 1; }));

    // Plugged in again (a new device behind the same name): it reconnects
    // by itself and captures.
    tonometer_ = std::make_unique<PtyPair>();
    fs::create_symlink(tonometer_->slave(), tonometerLink());
    const std::string before = program.output();
    ASSERT_TRUE(activity_.until(
        [&] {
            return program.output().size() > before.size() &&
                   program.said("Device 3: Connected: " + tonometerLink());
        },
        4500ms))
        << program.output();
    tonometer_->writeAll(corpus("TQ-410/plain-both-eyes.msg"));
    EXPECT_TRUE(activity_.until([&] { return documents(out(), "TQ-410_").size() == 1; }));

    EXPECT_EQ(program.stop(), 0);
    EXPECT_TRUE(program.said("calvetor-captured: stopped")) << program.output();
}

// Reports sent while the program cannot read arrive in one read: each is its
// own document.
TEST_F(CapturedEndToEnd, ReportsSentWhileTheProgramIsHeldStillAreEachADocument) {
    CapturedProcess program(home_.path(), home_.file("stderr.txt"));
    ASSERT_TRUE(activity_.until([&] {
        return program.said("Device 1: Connected: " + lensmeter_.slave());
    })) << program.output();
    program.pause();
    constexpr std::size_t kReports = 15;
    for (std::size_t i = 0; i < kReports; ++i)
        lensmeter_.writeAll(corpus("NV-310/both-eyes.msg"));
    program.resume();
    EXPECT_TRUE(
        activity_.until([&] { return documents(out(), "NV-310_").size() == kReports; }, 60s))
        << documents(out(), "NV-310_").size() << " documents\n"
        << program.output();
    EXPECT_EQ(program.stop(), 0);
}

// A line that sends nothing but unreadable messages, each as soon as the
// last one is kept: every one is kept until Unread/ holds its bound, the
// error log gets one entry and a count a minute, and the other channels go
// on.
TEST_F(CapturedEndToEnd, ANoisyLineStaysWithinItsBoundsAndHoldsNothingUp) {
    fs::create_directory(home_.file("Unread"));
    activity_.watch(home_.file("Unread"));
    CapturedProcess program(home_.path(), home_.file("stderr.txt"));
    ASSERT_TRUE(activity_.until([&] {
        return program.said("Device 3: Connected: " + tonometerLink()) &&
               program.said("Device 1: Connected: " + lensmeter_.slave());
    })) << program.output();
    const std::string noise = "\x02 garbage that no tonometer sends\r\n\x03";
    constexpr long kNoise = 250;
    for (long sent = 1; sent <= kNoise; ++sent) {
        tonometer_->writeAll(noise);
        ASSERT_TRUE(activity_.until([&] {
            return activity_.countStartingWith("TQ-410_", IN_CREATE) == sent;
        })) << sent
            << " sent\n"
            << program.output();
    }
    lensmeter_.writeAll(corpus("NV-310/both-eyes.msg"));
    EXPECT_TRUE(activity_.until([&] { return documents(out(), "NV-310_").size() == 1; }, 60s));
    EXPECT_EQ(program.stop(), 0);

    std::size_t kept = 0;
    for (const auto& entry : fs::directory_iterator(home_.file("Unread")))
        kept += entry.path().filename().string().starts_with("TQ-410_") ? 1 : 0;
    EXPECT_EQ(kept, 200u);
    const std::string log = readFile(home_.file("CalvetorCapture.err"));
    std::size_t entries = 0;
    for (std::size_t at = log.find("Error in: "); at != std::string::npos;
         at = log.find("Error in: ", at + 1))
        ++entries;
    EXPECT_LE(entries, 8u) << log.substr(0, 2000);
    EXPECT_NE(log.find("more like it"), std::string::npos) << log.substr(0, 2000);
}

// The program killed at moments spread over its work: every report the
// refractor head had answered is a document after the next start, and no
// document is ever seen half-written.
TEST_F(CapturedEndToEnd, EveryAnsweredReportSurvivesAKillAndIsDeliveredOnce) {
    const std::string report = corpus("AutoDioptrixMS/all-blocks.msg");
    std::size_t answered = 0;
    std::size_t sent = 0;
    std::uint32_t seed = 20261213;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        auto program = std::make_unique<CapturedProcess>(home_.path(), home_.file("stderr.txt"));
        ASSERT_TRUE(activity_.until([&] {
            return program->said("Device 2: Connected: " + refractor_.slave());
        })) << program->output();
        for (int i = 0; i < 5; ++i) {
            refractor_.writeAll(report);
            ++sent;
        }
        seed = seed * 1664525u + 1013904223u;
        const auto moment = std::chrono::milliseconds(seed % 400);
        std::string answers;
        activity_.until(
            [&] {
                answers += refractor_.readAvailable();
                return false;
            },
            moment, {refractor_.master()});
        program->crash();
        answers += refractor_.readAvailable();
        answered += static_cast<std::size_t>(std::count(answers.begin(), answers.end(), kAck));
    }
    // The last start delivers what the kills left before it opens the ports.
    CapturedProcess program(home_.path(), home_.file("stderr.txt"));
    ASSERT_TRUE(activity_.until([&] {
        return program.said("Device 2: Connected: " + refractor_.slave());
    })) << program.output();
    EXPECT_TRUE(activity_.until([&] { return fs::is_empty(home_.file("Received")); }));
    EXPECT_EQ(program.stop(), 0);
    const std::vector<std::string> delivered = documents(out(), "AutoDioptrixMS_");
    EXPECT_GE(delivered.size(), answered);
    EXPECT_LE(delivered.size(), sent);
    for (const std::string& document : delivered)
        EXPECT_TRUE(readFile(document).ends_with("</CalvetorData-XML>\r\n")) << document;
}

} // namespace
} // namespace calvetor::capture::testing
