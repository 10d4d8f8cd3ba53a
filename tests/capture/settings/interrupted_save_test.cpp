// A save of the settings file cut short by the end of the process (a crash,
// a power cut, SIGKILL) leaves the file whole: its old text or its new text,
// never a mix, an empty file or a lost password.
#include "app/files.hpp"
#include "settings/ini_file.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

using namespace testing;

// The keys Save writes for a channel, in two versions of different lengths.
const std::vector<IniEntry> kOldEntries{
    {"DeviceName", "NV-310"}, {"CommPort", "7"}, {"DataPath", "/srv/emr/in"}};
const std::vector<IniEntry> kNewEntries{{"DeviceName", "NV-810(USB)"},
                                        {"CommPort", "/dev/serial/by-id/usb-FTDI_lensmeter"},
                                        {"DataPath", "/srv/emr/lensmeter/incoming"}};

// Saves the new and the old version by turns until it is killed, traced by
// the test from its first system call on; writes a byte to `saved` after
// each save.
[[noreturn]] void saveUntilKilled(const std::string& path, int saved) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(1);
    raise(SIGSTOP);
    IniFile ini(path);
    const char signal = 'S';
    for (;;) {
        for (const auto* entries : {&kNewEntries, &kOldEntries}) {
            ini.WriteEntries("1", *entries);
            if (write(saved, &signal, 1) != 1) _exit(1);
        }
    }
}

// Starts a saving process and runs it system call by system call: it is
// killed at its `stops`th stop (the entry to or the exit from a system
// call), or, when `stops` is not given, once it has finished `saves` saves.
// The moment is counted in the saver's own steps, never in time. Answers the
// stops it made.
long runSaver(const std::string& path, std::optional<long> stops, int saves) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
    const pid_t saver = fork();
    if (saver < 0) throw std::runtime_error("fork");
    if (saver == 0) {
        close(channel[0]);
        saveUntilKilled(path, channel[1]);
    }
    close(channel[1]);
    int status = 0;
    waitpid(saver, &status, 0); // its own SIGSTOP
    ptrace(PTRACE_SETOPTIONS, saver, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);
    long made = 0;
    int finished = 0;
    int pending = 0; // a signal the saver was stopped for, to be delivered
    while (stops ? made < *stops : finished < saves) {
        ptrace(PTRACE_SYSCALL, saver, nullptr, pending);
        if (waitpid(saver, &status, 0) != saver || !WIFSTOPPED(status))
            throw std::runtime_error("the saver ended by itself");
        const bool systemCall = WSTOPSIG(status) == (SIGTRAP | 0x80);
        pending = systemCall ? 0 : WSTOPSIG(status);
        made += systemCall ? 1 : 0;
        char saved = 0;
        while (read(channel[0], &saved, 1) == 1)
            ++finished;
    }
    kill(saver, SIGKILL);
    close(channel[0]);
    waitpid(saver, &status, 0);
    if (!WIFSIGNALED(status)) throw std::runtime_error("the saver was not killed");
    return made;
}

TEST(InterruptedSave, TheSettingsFileIsAlwaysItsOldOrItsNewText) {
    TempFolder folder(memoryFolder());
    const std::string path = folder.file("CalvetorCapture.ini");
    // The site's file, made several pages long so that a write in pieces
    // would show.
    std::string site = readFile(CALVETOR_SOURCE_DIR "/site/CalvetorCapture.ini");
    site += "\r\n[Notes]\r\n";
    for (int line = 0; line < 200; ++line)
        site += "Note" + std::to_string(line) + "=kept exactly as it was written\r\n";
    writeFile(path, site);
    chmod(path.c_str(), 0600);

    IniFile ini(path);
    ASSERT_TRUE(ini.WriteEntries("1", kNewEntries));
    const std::string newText = readFile(path);
    ASSERT_TRUE(ini.WriteEntries("1", kOldEntries));
    const std::string oldText = readFile(path);
    ASSERT_NE(oldText, newText);

    // Moments spread over the first three saves of each process, the new
    // text's, the old text's and the new text's again: every system call of
    // theirs is a place to be killed.
    const long threeSaves = runSaver(path, std::nullopt, 3);
    writeFile(path, oldText);
    chmod(path.c_str(), 0600);
    std::mt19937 random(20240131);
    std::uniform_int_distribution<long> stop(0, threeSaves);
    int oldSeen = 0, newSeen = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        runSaver(path, stop(random), 0);
        const std::string text = readFile(path);
        if (text == oldText) {
            ++oldSeen;
        } else if (text == newText) {
            ++newSeen;
        } else {
            FAIL() << "kill " << attempt << " left " << text.size() << " bytes, neither text";
        }
        ASSERT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0600));
    }
    // The kills landed inside the saves, not only before or after them.
    EXPECT_GT(oldSeen, 0);
    EXPECT_GT(newSeen, 0);
    // A save cut short may leave its temporary file, never another, and the
    // clean-up at the next start takes them all.
    std::size_t leftovers = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "CalvetorCapture.ini" ||
                    name.starts_with(".calvetor-tmp.CalvetorCapture.ini."))
            << name;
        leftovers += name == "CalvetorCapture.ini" ? 0 : 1;
    }
    EXPECT_EQ(removeLeftoverTemporaryFiles(folder.path(), std::chrono::seconds(0)), leftovers);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

} // namespace
} // namespace calvetor::capture
