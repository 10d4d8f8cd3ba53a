// calvetor-captured as a clinic runs it, with this test as its instruments
// on pseudo-terminals: reports become documents and are answered, an EMR
// document becomes a command at the refractor head (only once its writer
// has closed it), and an unplugged port comes back by itself while the
// other channels keep capturing.
#include "serial_test_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace calvetor::capture::testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr char kAck = '\x06';

// Polls `done` every 20 ms until it holds or `limit` has passed.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::string corpus(const std::string& name) {
    return readFile(CALVETOR_SOURCE_DIR "/tests/corpus/" + name);
}

std::vector<std::string> documents(const std::string& folder, const std::string& prefix) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with(prefix) &&
            entry.path().extension() == ".xml")
            found.push_back(entry.path().string());
    return found;
}

// The program in a folder of its own, its standard error kept in a file.
class CapturedProcess {
  public:
    CapturedProcess(const std::string& home, const std::string& errorFile) : errors_(errorFile) {
        pid_ = fork();
        if (pid_ == 0) {
            const int fd = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, STDERR_FILENO);
            execl(CALVETOR_BIN_DIR "/calvetor-captured", "calvetor-captured", "--home",
                  home.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~CapturedProcess() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    std::string output() const { return readFile(errors_); }
    bool said(const std::string& line) const {
        return output().find(line + "\n") != std::string::npos;
    }
    // SIGTERM; the exit status.
    int stop() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    std::string errors_;
    pid_t pid_ = -1;
};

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
    }

    std::string channel(int device, const std::string& model, const std::string& port,
                        const std::string& input) const {
        return "[" + std::to_string(device) + "]\nDeviceActive=Y\nDeviceName=" + model +
               "\nCommPort=" + port + "\nDataPath=" + home_.file("out/") + "\nInDataPath=" + input +
               "\nUniqueXMLFileName=Y\nConnection=Local File\nWebDeviceID=\n";
    }
    std::string tonometerLink() const { return home_.file("tonometer"); }
    std::string out() const { return home_.file("out/"); }

    // Writes `bytes` in pieces of `piece` bytes, a little apart, as a slow
    // instrument does.
    static void sendInPieces(PtyPair& port, const std::string& bytes, std::size_t piece) {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            port.writeAll(bytes.substr(at, piece));
            std::this_thread::sleep_for(2ms);
        }
    }

    TempFolder home_;
    PtyPair lensmeter_, refractor_;
    std::unique_ptr<PtyPair> tonometer_ = std::make_unique<PtyPair>();
};

TEST_F(CapturedEndToEnd, ServesInstrumentsBothWaysAndSurvivesAnUnpluggedPort) {
    CapturedProcess program(home_.path(), home_.file("stderr.txt"));
    ASSERT_TRUE(eventually([&] {
        return program.said("Device 1: Connected: " + lensmeter_.slave()) &&
               program.said("Device 2: Connected: " + refractor_.slave()) &&
               program.said("Device 3: Connected: " + tonometerLink());
    })) << program.output();

    // Noise, then a report in pieces: one document, nothing to answer.
    sendInPieces(lensmeter_, "\x15noise" + corpus("NV-310/both-eyes.msg"), 7);
    ASSERT_TRUE(eventually([&] { return documents(out(), "NV-310_").size() == 1; }));
    EXPECT_NE(readFile(documents(out(), "NV-310_")[0]).find("<Lensmeter_Data>"), std::string::npos);

    // A refractor head's report is answered with its acknowledgement.
    sendInPieces(refractor_, corpus("AutoDioptrixMS/all-blocks.msg"), 64);
    ASSERT_TRUE(eventually([&] { return documents(out(), "AutoDioptrixMS_").size() == 1; }));
    EXPECT_EQ(refractor_.readAvailable(), std::string(1, kAck));

    // An EMR document still being written is not taken.
    const std::string order = home_.file("in/order.xml");
    const int writer = open(order.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    const std::string document =
        readFile(CALVETOR_SOURCE_DIR "/docs/examples/emr-input-AutoDioptrixMS.xml");
    ASSERT_EQ(write(writer, document.data(), document.size()),
              static_cast<ssize_t>(document.size()));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(refractor_.readAvailable(), "");
    EXPECT_TRUE(fileExists(order));
    close(writer);

    std::string command;
    ASSERT_TRUE(eventually([&] {
        command += refractor_.readAvailable();
        return command.ends_with("\x03");
    })) << command;
    EXPECT_TRUE(command.starts_with("\x02"
                                    "COMP500\r\n"))
        << command;
    EXPECT_NE(command.find("PAT_ID :12345\r\n"), std::string::npos) << command;
    refractor_.writeAll(std::string(1, kAck));
    EXPECT_TRUE(eventually([&] { return !fileExists(order); }));

    // The tonometer's adapter is pulled: the channel says so within the
    // port watch's four ticks, and the lensmeter goes on being served.
    tonometer_->closeMaster();
    fs::remove(tonometerLink());
    EXPECT_TRUE(eventually([&] { return program.said("Device 3: Port NOT Found"); }, 4500ms));
    for (const std::string& earlier : documents(out(), "NV-310_"))
        fs::remove(earlier);
    lensmeter_.writeAll(corpus("NV-310/both-eyes.msg"));
    EXPECT_TRUE(eventually([&] { return documents(out(), "NV-310_").size() == 1; }));

    // Plugged in again (a new device behind the same name): it reconnects
    // by itself and captures.
    tonometer_ = std::make_unique<PtyPair>();
    fs::create_symlink(tonometer_->slave(), tonometerLink());
    const std::string before = program.output();
    ASSERT_TRUE(eventually(
        [&] {
            return program.output().size() > before.size() &&
                   program.said("Device 3: Connected: " + tonometerLink());
        },
        4500ms))
        << program.output();
    tonometer_->writeAll(corpus("TQ-410/plain-both-eyes.msg"));
    EXPECT_TRUE(eventually([&] { return documents(out(), "TQ-410_").size() == 1; }));

    EXPECT_EQ(program.stop(), 0);
    EXPECT_TRUE(program.said("calvetor-captured: stopped")) << program.output();
}

} // namespace
} // namespace calvetor::capture::testing
