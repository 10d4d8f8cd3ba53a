// calvetor-captured as a clinic runs it, with this test as its instruments
// on pseudo-terminals: reports become documents and are answered, an EMR
// document becomes a command at the refractor head (only once its writer
// has closed it), and an unplugged port comes back by itself while the
// other channels keep capturing.
#include "settings/password_cipher.hpp"
#include "support/captured_process.hpp"
#include "support/https_test_server.hpp"
#include "support/serial_test_support.hpp"
#include "support/test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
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

// What `calvetor-captured --status` says of a program folder, and its exit
// status.
std::pair<std::string, int> statusOf(const std::string& home) {
    const std::string command =
        std::string(CALVETOR_BIN_DIR "/calvetor-captured --status --home ") + home + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return {"", -1};
    std::string text;
    char buffer[512];
    while (const std::size_t count = fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, count);
    const int status = pclose(pipe);
    return {text, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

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

    // An EMR document still being written is passed over: a complete one
    // written after it goes out first, and it follows once its writer closes it.
    const std::string order = home_.file("in/order.xml");
    const int writer = open(order.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string document =
        readFile(CALVETOR_SOURCE_DIR "/docs/examples/emr-input-AutoDioptrixMS.xml");
    const std::size_t half = document.size() / 2;
    ASSERT_EQ(write(writer, document.data(), half), static_cast<ssize_t>(half));
    writeFile(home_.file("in/later.xml"), document);
    const auto nextCommand = [&] {
        std::string command;
        EXPECT_TRUE(activity_.until(
            [&] {
                command += refractor_.readAvailable();
                return command.ends_with("\x03");
            },
            30s, {refractor_.master()}))
            << command;
        return command;
    };
    std::string command = nextCommand();
    refractor_.writeAll(std::string(1, kAck));
    EXPECT_TRUE(activity_.until([&] { return !fileExists(home_.file("in/later.xml")); }));
    EXPECT_TRUE(fileExists(order));
    EXPECT_FALSE(fileExists(home_.file("Orders/Failed/order.xml")));

    ASSERT_EQ(write(writer, document.data() + half, document.size() - half),
              static_cast<ssize_t>(document.size() - half));
    close(writer);
    command = nextCommand();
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

// A monitoring check asks the running program how it is: whether every
// active channel is connected and where the last document went.
TEST_F(CapturedEndToEnd, TheStatusTellsWhereDocumentsWentAndWhetherAllIsWell) {
    EXPECT_EQ(statusOf(home_.path()).second, 2);
    CapturedProcess program(home_.path(), home_.file("stderr.txt"));
    ASSERT_TRUE(activity_.until([&] {
        return program.said("Device 3: Connected: " + tonometerLink()) &&
               program.said("Device 1: Connected: " + lensmeter_.slave());
    })) << program.output();
    lensmeter_.writeAll(corpus("NV-310/both-eyes.msg"));
    ASSERT_TRUE(activity_.until([&] {
        return readFile(home_.file("status.json")).find("\"documentsToday\": 1") !=
               std::string::npos;
    })) << readFile(home_.file("status.json"));
    const auto [healthy, healthyExit] = statusOf(home_.path());
    EXPECT_EQ(healthyExit, 0) << healthy;
    EXPECT_THAT(healthy, ::testing::HasSubstr("Device 1 NV-310: Connected: " + lensmeter_.slave() +
                                              "\n  last document "));
    EXPECT_THAT(healthy, ::testing::HasSubstr(" to " + out() + "\n  documents today 1, waiting 0"));

    tonometer_->closeMaster();
    fs::remove(tonometerLink());
    ASSERT_TRUE(activity_.until([&] { return program.said("Device 3: Port NOT Found"); }));
    ASSERT_TRUE(activity_.until([&] {
        return readFile(home_.file("status.json")).find("Port NOT Found") != std::string::npos;
    }));
    const auto [missing, missingExit] = statusOf(home_.path());
    EXPECT_EQ(missingExit, 1) << missing;
    EXPECT_THAT(missing, ::testing::HasSubstr("Device 3 TQ-410: Port NOT Found"));

    EXPECT_EQ(program.stop(), 0);
    const auto [stopped, stoppedExit] = statusOf(home_.path());
    EXPECT_EQ(stoppedExit, 2) << stopped;
    EXPECT_THAT(stopped, ::testing::StartsWith("No capture program runs for "));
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

// What a run of kills left: the reports sent and those the instrument had
// seen answered.
struct KillRun {
    std::size_t sent = 0;
    std::size_t answered = 0;
};

// A run of kills: where the refractor head's documents go, and the seed of
// the moments.
struct KillCase {
    const char* name;
    bool uploads; // to a service that never answers, instead of files
    std::uint32_t seed;
};

class CapturedKills : public CapturedEndToEnd, public ::testing::WithParamInterface<KillCase> {
  protected:
    // Starts the program `rounds` times; each time the refractor head sends
    // five reports and the program is killed at a seeded moment of the
    // work that follows.
    KillRun killAtSeededMoments(int rounds, std::uint32_t seed) {
        const std::string report = corpus("AutoDioptrixMS/all-blocks.msg");
        KillRun run;
        for (int round = 0; round < rounds; ++round) {
            SCOPED_TRACE(round);
            CapturedProcess program(home_.path(), home_.file("stderr.txt"));
            if (!activity_.until(
                    [&] { return program.said("Device 2: Connected: " + refractor_.slave()); })) {
                ADD_FAILURE() << program.output();
                return run;
            }
            for (int i = 0; i < 5; ++i) {
                refractor_.writeAll(report);
                ++run.sent;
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
            program.crash();
            answers += refractor_.readAvailable();
            run.answered +=
                static_cast<std::size_t>(std::count(answers.begin(), answers.end(), kAck));
        }
        return run;
    }

    // The last start: it delivers what the kills left before it opens the
    // ports, and stops.
    void startAndStopOnce() {
        CapturedProcess program(home_.path(), home_.file("stderr.txt"));
        ASSERT_TRUE(activity_.until([&] {
            return program.said("Device 2: Connected: " + refractor_.slave());
        })) << program.output();
        EXPECT_EQ(program.stop(), 0) << program.output();
        EXPECT_TRUE(fs::is_empty(home_.file("Received")));
    }

    // Channel 2 uploads to `service`.
    void uploadTo(const HttpsTestServer& service) {
        std::string ini = readFile(home_.file("CalvetorCapture.ini"));
        const std::string local = "Connection=Local File\nWebDeviceID=";
        ini.replace(ini.find(local, ini.find("[2]\n")), local.size(),
                    "Connection=ECP\nWebDeviceID=HEAD-2");
        // Ahead of the site's own section of the same name, which it hides.
        writeFile(home_.file("CalvetorCapture.ini"),
                  "[\"WebConnection.ECP\"]\nUserName=station\nPassword=" +
                      PasswordCipher::encrypt("secret") +
                      "\nParameter1=CLINIC\nURL=" + service.origin() +
                      "/upload?src=calvetor&\nCACertificateFile=" + service.certificateFile() +
                      "\n" + ini);
    }

    void checkDocuments(const std::vector<std::string>& kept, const KillRun& run) {
        EXPECT_GE(kept.size(), run.answered);
        EXPECT_LE(kept.size(), run.sent);
        for (const std::string& document : kept)
            EXPECT_TRUE(readFile(document).ends_with("</CalvetorData-XML>\r\n")) << document;
    }
};

// Killed at moments spread over its work, 25 times a run: every report the
// refractor head had answered is, after the next start, one document — or,
// with uploads to a service that never answers, one document waiting in
// Unsent/ — and no document is ever seen half-written.
TEST_P(CapturedKills, EveryAnsweredReportEndsAsOneDocument) {
    const KillCase& kill = GetParam();
    std::optional<HttpsTestServer> service;
    if (kill.uploads) {
        service.emplace();
        service->answer({{200, "OK", "OK", 600}});
        uploadTo(*service);
    }
    const KillRun run = killAtSeededMoments(25, kill.seed);
    startAndStopOnce();
    checkDocuments(documents(kill.uploads ? home_.file("Unsent/") : out(), "AutoDioptrixMS_"), run);
    if (kill.uploads) {
        EXPECT_TRUE(documents(out(), "AutoDioptrixMS_").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, CapturedKills,
    ::testing::Values(KillCase{"Files", false, 20261213}, KillCase{"MoreFiles", false, 20261215},
                      KillCase{"UploadsToAHangingService", true, 20261214},
                      KillCase{"MoreUploadsToAHangingService", true, 20261216}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

} // namespace
} // namespace calvetor::capture::testing
