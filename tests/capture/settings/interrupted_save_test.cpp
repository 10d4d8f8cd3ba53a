// A save of the settings file cut short by the end of the process (a crash,
// a power cut, SIGKILL) leaves the file whole: its old text or its new text,
// never a mix, an empty file or a lost password.
#include "settings/ini_file.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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

// Saves the new and the old version by turns until it is killed; writes a
// byte to `saved` after each save.
[[noreturn]] void saveUntilKilled(const std::string& path, int saved) {
    IniFile ini(path);
    const char signal = 'S';
    for (;;) {
        for (const auto* entries : {&kNewEntries, &kOldEntries}) {
            ini.WriteEntries("1", *entries);
            if (write(saved, &signal, 1) != 1) _exit(1);
        }
    }
}

// Starts a saving process and kills it `delay` into the save that follows
// its `finished`th: the moment is counted in saves, so the machine's speed
// does not decide which text the file can hold, and only the offset inside
// one save is a matter of time.
void killSaverDuringSave(const std::string& path, int finished, std::chrono::microseconds delay) {
    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    const pid_t saver = fork();
    ASSERT_GE(saver, 0);
    if (saver == 0) {
        close(channel[0]);
        saveUntilKilled(path, channel[1]);
    }
    close(channel[1]);
    char saved = 0;
    for (int save = 0; save < finished; ++save)
        EXPECT_EQ(read(channel[0], &saved, 1), 1);
    std::this_thread::sleep_for(delay);
    kill(saver, SIGKILL);
    close(channel[0]);
    int status = 0;
    ASSERT_EQ(waitpid(saver, &status, 0), saver);
    ASSERT_TRUE(WIFSIGNALED(status));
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
    const auto saveStart = std::chrono::steady_clock::now();
    ASSERT_TRUE(ini.WriteEntries("1", kOldEntries));
    const auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - saveStart);
    const std::string oldText = readFile(path);
    ASSERT_NE(oldText, newText);

    // Moments spread over the first three saves of each process: the new
    // text's save, the old text's, the new text's again.
    std::mt19937 random(20240131);
    std::uniform_int_distribution<int> finishedSaves(0, 2);
    std::uniform_int_distribution<long> offset(0, oneSave.count() + 100);
    int oldSeen = 0, newSeen = 0;
    for (int attempt = 0; attempt < 200; ++attempt) {
        killSaverDuringSave(path, finishedSaves(random), std::chrono::microseconds(offset(random)));
        if (::testing::Test::HasFatalFailure()) return;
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
    // A save cut short may leave its hidden temporary file, never another.
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "CalvetorCapture.ini" || name.starts_with(".CalvetorCapture.ini."))
            << name;
    }
}

} // namespace
} // namespace calvetor::capture
