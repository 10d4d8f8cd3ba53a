// calvetor-captured --check as an administrator runs it: a device the
// program's account may not open is named with the group to join and the
// command that does it.
#include "settings/ini_file.hpp"
#include "support/serial_test_support.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calvetor::capture::testing {
namespace {

// Used as both the user and the group id that a root run drops to. It is also looked up by name to
// build the user the permission message should name.
constexpr uid_t kNobody = 65534;

// Result of one check run. status is the exit code, or -1 when the child did not exit normally
// (for example, when a signal ended it). output is everything the check wrote to standard output.
struct CheckRun {
    int status = -1;
    std::string output;
};

// Runs the check on `home`; as root the check runs as user nobody, so that
// file permissions apply to it.
CheckRun runCheck(const std::string& home, const std::string& outputFile) {
    // The child opens the output file and redirects standard output before it drops privileges, so
    // the file is created with the test's own rights. Group changes come before setuid because a
    // process that is no longer root cannot change its group. The codes 126 (could not drop) and
    // 127 (exec failed) reach run.status, where the expected 0 or 1 would not match.
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(fd, STDOUT_FILENO);
        if (geteuid() == 0 &&
            (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
            _exit(126);
        execl(CALVETOR_BIN_DIR "/calvetor-captured", "calvetor-captured", "--home", home.c_str(),
              "--check", static_cast<char*>(nullptr));
        _exit(127);
    }
    CheckRun run;
    int status = 0;
    waitpid(child, &status, 0);
    // A run ended by a signal reports -1, so it can never pass as the check's own 0 or 1.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // Read only after waitpid, so the child has finished writing the file.
    run.output = readFile(outputFile);
    return run;
}

// Each test starts from the site's own CalvetorCapture.ini with channel 1 pointed at a fresh
// pseudo-terminal and an existing out/ folder. Channels 2 to 4 are switched off. Tests then change
// the file or the device's mode before calling check().
class SettingsCheckTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Readable by nobody, who runs the check when the test is root.
        chmod(home_.path().c_str(), 0755);
        std::filesystem::create_directory(home_.file("out"));
        IniText ini(readFile(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini"));
        ini.set("1", "CommPort", pty_.slave());
        ini.set("1", "DataPath", home_.file("out/"));
        // Leaves channel 1 as the only active channel, so the status and the expected lines depend
        // on it alone.
        for (const char* channel : {"2", "3", "4"})
            ini.set(channel, "DeviceActive", "N");
        writeFile(home_.file("CalvetorCapture.ini"), ini.text());
        // Readable by others so the dropped-privilege run can load it.
        chmod(home_.file("CalvetorCapture.ini").c_str(), 0644);
    }
    // The output goes to a separate folder, so the check's output file never sits inside the
    // program folder being checked.
    CheckRun check() { return runCheck(home_.path(), output_.file("check.txt")); }

    TempFolder home_;
    TempFolder output_;
    PtyPair pty_;
};

TEST_F(SettingsCheckTest, AnOpenableDeviceAndAnExistingFolderPass) {
    // When root, the check runs as the unprivileged id, so the device must be opened by others
    // too. A non-root run keeps the terminal's existing mode.
    if (geteuid() == 0) chmod(pty_.slave().c_str(), 0666);
    const CheckRun run = check();
    EXPECT_EQ(run.status, 0) << run.output;
    // Expected format: the port as configured, an arrow, the port it resolves to, its state, then
    // the output kind and folder with no state suffix when it exists.
    EXPECT_NE(run.output.find("Device 1: on, NV-310, port " + pty_.slave() + " -> " + pty_.slave() +
                              " (present), Local File " + home_.file("out/") + "\n"),
              std::string::npos)
        << run.output;
}

TEST_F(SettingsCheckTest, ADeviceWithoutPermissionSaysWhichGroupToJoin) {
    // Group read and write only: neither the owner nor others may open it.
    ASSERT_EQ(chmod(pty_.slave().c_str(), 0060), 0);
    struct stat status {};
    ASSERT_EQ(stat(pty_.slave().c_str(), &status), 0);
    // The group is read back from the device, so the message names whatever group the
    // pseudo-terminal really has.
    const std::string group = getgrgid(status.st_gid)->gr_name;
    const std::string user =
        geteuid() == 0 ? getpwuid(kNobody)->pw_name : getpwuid(geteuid())->pw_name;

    const CheckRun run = check();

    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("(present, no permission to open it (add user " + user +
                              " to group " + group + ": sudo usermod -aG " + group + " " + user +
                              ", then log in again or restart the service))"),
              std::string::npos)
        << run.output;
}

// Held as the capture program holds its ports (exclusive and locked), as a
// terminal program holds them (exclusive), or locked by a reader only: the
// check's own open finds each.
TEST_F(SettingsCheckTest, ADeviceAnotherProgramHoldsIsBusy) {
    // Open to everyone, so a refusal can only come from the device being held, not from
    // permissions.
    chmod(pty_.slave().c_str(), 0666);
    struct Case {
        const char* what;
        int openFlags;
        bool locked, exclusive;
    };
    // The three ways a port can be held. Both a lock and exclusive mode alone, and a read-only
    // lock alone, must each be reported as busy.
    const Case cases[] = {{"a capture program", O_RDWR, true, true},
                          {"a terminal program", O_RDWR, false, true},
                          {"a locking reader", O_RDONLY, true, false}};
    for (const Case& c : cases) {
        const int held =
            open(pty_.slave().c_str(), c.openFlags | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_TRUE(!c.locked || flock(held, LOCK_EX | LOCK_NB) == 0) << c.what;
        // With TIOCEXCL, later opens of the terminal fail unless made by root. A root run of the
        // check drops privileges first, so it is refused too.
        ASSERT_TRUE(!c.exclusive || ioctl(held, TIOCEXCL) == 0) << c.what;

        const CheckRun run = check();
        // Without clearing it, the next case's open from this process would itself be refused, and
        // ASSERT_GE would stop the loop.
        ioctl(held, TIOCNXCL); // outlives the descriptor on a pseudo-terminal
        close(held);

        EXPECT_EQ(run.status, 1) << c.what << "\n" << run.output;
        EXPECT_NE(run.output.find(" (present, used by another program), "), std::string::npos)
            << c.what << "\n"
            << run.output;
    }
}

TEST_F(SettingsCheckTest, AMissingDeviceAndFolderFail) {
    IniFile ini(home_.file("CalvetorCapture.ini"));
    // IniFile writes straight into the file that check() reads. The device path and the folder
    // both name things that were never created, so each is reported as missing.
    ini.WriteString("1", "CommPort", home_.file("no-such-device"));
    ini.WriteString("1", "DataPath", home_.file("gone/"));
    const CheckRun run = check();
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("(missing), Local File " + home_.file("gone/") + " (missing)\n"),
              std::string::npos)
        << run.output;
}

TEST_F(SettingsCheckTest, ANetworkPortSaysWhetherItsServerAnswers) {
    LoopbackServer server;
    const std::string answering = "127.0.0.1:" + std::to_string(server.port());
    // A port with nobody listening, so the connect is refused.
    const std::string silent = "127.0.0.1:" + std::to_string(freeLoopbackPort());
    struct Case {
        std::string port;
        int status;
        std::string state;
    };
    const Case cases[] = {
        {"rfc2217://" + answering, 0, "(server answers)"},
        {"tcp://" + answering, 0, "(server answers; line settings are the device server's)"},
        {"rfc2217://" + silent, 1, "(server does not answer: Connection refused)"},
    };
    for (const Case& c : cases) {
        // Each case overwrites only CommPort, so the rest of the fixture's settings carry over
        // from case to case.
        IniFile(home_.file("CalvetorCapture.ini")).WriteString("1", "CommPort", c.port);
        const CheckRun run = check();
        EXPECT_EQ(run.status, c.status) << run.output;
        // The port appears twice, as configured and as resolved; network ports resolve to
        // themselves.
        EXPECT_NE(run.output.find("port " + c.port + " -> " + c.port + " " + c.state + ", "),
                  std::string::npos)
            << run.output;
    }
}

// A clinic's server runs a folder per group of instruments: two folders
// that name one port would fight over it.
TEST_F(SettingsCheckTest, APortAnotherProgramFolderNamesIsWarnedOf) {
    if (geteuid() == 0) chmod(pty_.slave().c_str(), 0666);
    TempFolder clinic;
    chmod(clinic.path().c_str(), 0755);
    // All three folders get the same settings, so each names the fixture's pseudo-terminal on
    // channel 1.
    const std::string ini = readFile(home_.file("CalvetorCapture.ini"));
    for (const std::string folder : {"front", "back", "annex"}) {
        std::filesystem::create_directory(clinic.file(folder));
        chmod(clinic.file(folder).c_str(), 0755);
        writeFile(clinic.file(folder + "/CalvetorCapture.ini"), ini);
        chmod(clinic.file(folder + "/CalvetorCapture.ini").c_str(), 0644);
    }
    // With channel 1 off, annex no longer names the port. It must not be reported (checked below).
    IniFile(clinic.file("annex/CalvetorCapture.ini")).WriteString("1", "DeviceActive", "N");

    const CheckRun run = runCheck(clinic.file("front"), output_.file("check.txt"));
    // A shared port is only a warning: the run still succeeds.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("warning: Device 1's port " + pty_.slave() +
                              " is also named by the program folder " + clinic.file("back") + "\n"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("annex"), std::string::npos) << run.output;
}

} // namespace
} // namespace calvetor::capture::testing
