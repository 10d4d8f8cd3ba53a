// The atomic writers replace a name inside its folder and never write
// through whatever stands at that name; the temporary files of a save that
// was killed are cleaned up without touching anyone else's.
#include "app/files.hpp"

#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// Sorted, dot files included, so a stray temporary file or a leftover in either folder breaks the
// comparison with the exact list.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// lstat examines a link itself rather than its target; 0 when nothing is at the path, which
// S_ISREG rejects.
mode_t modeOf(const std::string& path) {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return 0;
    return status.st_mode;
}

// The name under test lives in one folder and the file a link may point to in another, so a write
// through the link or a temporary left on the far side shows up.
class AtomicFiles : public ::testing::Test {
  protected:
    TempFolder folder_, elsewhere_;
    const std::string name_ = folder_.file("CalvetorCaptureData.xml");
    const std::string outside_ = elsewhere_.file("precious.ini");
};

struct ThingAtTheName {
    const char* name;
    std::function<void(const std::string& at, const std::string& outside)> make;
};

// Each maker puts something other than a regular file at the name; `outside` is the file a link
// may reach, and its folder for the folder link.
const ThingAtTheName kNonRegular[] = {
    {"a link to a file outside the folder",
     [](const std::string& at, const std::string& outside) { fs::create_symlink(outside, at); }},
    {"a link to nothing",
     [](const std::string& at, const std::string& outside) {
         // The target is never created, so the link dangles.
         fs::create_symlink(outside + ".missing", at);
     }},
    {"a link to a folder",
     [](const std::string& at, const std::string& outside) {
         fs::create_symlink(fs::path(outside).parent_path(), at);
     }},
    {"a fifo",
     [](const std::string& at, const std::string&) { ASSERT_EQ(mkfifo(at.c_str(), 0644), 0); }},
};

TEST_F(AtomicFiles, ReplacesWhateverIsAtTheNameAsANameAndLeavesItsTargetAlone) {
    writeFile(outside_, "[1]\r\nDeviceName=NV-310\r\n");
    // Sets a known starting mode so a chmod that followed the link would show as a change.
    chmod(outside_.c_str(), 0644);
    for (const ThingAtTheName& thing : kNonRegular) {
        SCOPED_TRACE(thing.name);
        fs::remove(name_);
        thing.make(name_, outside_);

        // Each time a regular file with the requested 0600 must stand where the link or fifo was,
        // while the outside file keeps its text and 0644 mode and neither folder gains a name.
        ASSERT_TRUE(replaceFileAtomically(name_, "<Doc/>", 0600));
        EXPECT_TRUE(S_ISREG(modeOf(name_)));
        // The new file's mode, not that of what the link pointed to.
        EXPECT_EQ(modeOf(name_) & 07777, 0600u);
        EXPECT_EQ(readFile(name_), "<Doc/>");
        EXPECT_EQ(readFile(outside_), "[1]\r\nDeviceName=NV-310\r\n");
        EXPECT_EQ(modeOf(outside_) & 07777, 0644u);
        EXPECT_EQ(namesIn(elsewhere_.path()), std::vector<std::string>{"precious.ini"});
        EXPECT_EQ(namesIn(folder_.path()), std::vector<std::string>{"CalvetorCaptureData.xml"});
    }
}

// `outside_` is removed each round, so a write through a link would appear as a new file there.
// Anything at the name, a dangling link included, gives Exists and stays as it was; only after the
// name is freed does creation succeed, with the given 0640 mode.
TEST_F(AtomicFiles, ANewFileRefusesATakenNameEvenADanglingLink) {
    for (const ThingAtTheName& thing : kNonRegular) {
        SCOPED_TRACE(thing.name);
        fs::remove(name_);
        fs::remove(outside_);
        thing.make(name_, outside_);
        const auto before = fs::symlink_status(name_).type();

        EXPECT_EQ(createFileAtomically(name_, "<Doc/>", 0600), NewFile::Exists);
        EXPECT_EQ(fs::symlink_status(name_).type(), before);
        EXPECT_FALSE(fs::exists(outside_));
        EXPECT_EQ(namesIn(folder_.path()), std::vector<std::string>{"CalvetorCaptureData.xml"});
    }
    fs::remove(name_);
    EXPECT_EQ(createFileAtomically(name_, "<Doc/>", 0640), NewFile::Created);
    EXPECT_EQ(readFile(name_), "<Doc/>");
    EXPECT_EQ(modeOf(name_) & 07777, 0640u);
}

// Sets the time `path` itself (not a link's target) was last changed.
void changedAgo(const std::string& path, std::chrono::seconds age) {
    // Access and change times are both set to now minus `age`; AT_SYMLINK_NOFOLLOW makes a link's
    // own times change, so the link case tests age and not its target's.
    timespec times[2];
    clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec -= age.count();
    times[1] = times[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Only `old` carries the .calvetor-tmp. prefix, is a regular file and is two minutes old, so the
// count is 1: `fresh` is too new, `someoneElses` lacks the prefix, `oldLink` is a link, whose
// target stays untouched, and `document` is not temporary. A folder that does not exist gives 0
// rather than an error.
TEST_F(AtomicFiles, TheCleanUpRemovesOnlyItsOwnTemporaryFilesLeftLongEnough) {
    const std::string old = folder_.file(".calvetor-tmp.CalvetorCaptureData.xml.a1B2c3");
    const std::string fresh = folder_.file(".calvetor-tmp.NV-310_20260704140509.xml.Zz9Yy8");
    const std::string someoneElses = folder_.file(".CalvetorCaptureData.xml.a1B2c3");
    const std::string oldLink = folder_.file(".calvetor-tmp.link.q1w2e3");
    const std::string document = folder_.file("NV-310_20260704140509.xml");
    writeFile(outside_, "kept");
    for (const std::string& path : {old, fresh, someoneElses, document})
        writeFile(path, "<Doc");
    fs::create_symlink(outside_, oldLink);
    for (const std::string& path : {old, someoneElses, oldLink, document})
        changedAgo(path, std::chrono::minutes(2));

    EXPECT_EQ(removeLeftoverTemporaryFiles(folder_.path()), 1u);
    EXPECT_EQ(namesIn(folder_.path()),
              (std::vector<std::string>{".CalvetorCaptureData.xml.a1B2c3",
                                        ".calvetor-tmp.NV-310_20260704140509.xml.Zz9Yy8",
                                        ".calvetor-tmp.link.q1w2e3", "NV-310_20260704140509.xml"}));
    EXPECT_EQ(readFile(outside_), "kept");
    EXPECT_EQ(removeLeftoverTemporaryFiles(folder_.file("missing/")), 0u);
}

} // namespace
} // namespace calvetor::capture
