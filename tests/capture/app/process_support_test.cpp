// The program's process-level pieces: one instance per user, the delivery
// threads' queue, and the store of messages the library could not read.
#include "app/error.hpp"
#include "app/single_instance.hpp"
#include "app/task_queue.hpp"
#include "output/received_journal.hpp"
#include "output/unread_messages.hpp"
#include "support/test_support.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace calvetor::capture::testing {
namespace {

// Points XDG_RUNTIME_DIR at a fresh folder for each test so the lock lands there, and restores the
// old value afterwards; an empty saved value is restored as unset.
class RuntimeFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("XDG_RUNTIME_DIR");
        if (old != nullptr) saved_ = old;
        setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    }
    void TearDown() override {
        if (saved_.empty())
            unsetenv("XDG_RUNTIME_DIR");
        else
            setenv("XDG_RUNTIME_DIR", saved_.c_str(), 1);
    }
    TempFolder folder_;
    std::string saved_;
};

// The lock holds as long as the first object lives; a second object is refused meanwhile, and once
// the first is reset a new one gets the lock.
TEST_F(RuntimeFolder, SecondInstanceIsRefusedUntilTheFirstEnds) {
    auto first = std::make_unique<SingleInstance>();
    ASSERT_TRUE(first->isFirst());
    EXPECT_EQ(first->lockPath(), folder_.file("CalvetorCapture.lock"));
    EXPECT_FALSE(SingleInstance().isFirst());
    first.reset();
    EXPECT_TRUE(SingleInstance().isFirst());
}

TEST(SingleInstanceInFolder, EachFolderHasItsOwnInstance) {
    TempFolder one, two;
    // An explicit lock path ties the instance to that folder only, so a lock in another folder is
    // free.
    const SingleInstance first(LockFilePath{one.file(kLockFileName)});
    ASSERT_TRUE(first.isFirst());
    EXPECT_FALSE(SingleInstance(LockFilePath{one.file(kLockFileName)}).isFirst());
    EXPECT_TRUE(SingleInstance(LockFilePath{two.file(kLockFileName)}).isFirst());
}

TEST(SingleInstanceText, NamesTheProgram) {
    EXPECT_EQ(alreadyRunningText(), "The Calvetor Capture application is already running.");
}

// Leaving the block destroys the queue, which must run all 100 pushed tasks first and in push
// order; `order` is read only after that, so it needs no lock.
TEST(TaskQueue, RunsTasksInOrderAndFinishesQueuedWorkWhenDestroyed) {
    std::vector<int> order;
    {
        TaskQueue queue;
        for (int i = 0; i < 100; ++i)
            queue.push([&order, i] { order.push_back(i); });
    }
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// The first task throws; the queue still runs the second, and drain returns only after it has, so
// `done` is 1.
TEST(TaskQueue, DrainWaitsForTheTaskInHandAndAThrowingTaskDoesNotStopTheQueue) {
    TaskQueue queue;
    std::atomic<int> done{0};
    queue.push([] { throw std::runtime_error("report failed"); });
    queue.push([&done] { ++done; });
    queue.drain();
    EXPECT_EQ(done.load(), 1);
}

TEST(UnreadMessages, KeepsTheBytesPrivatelyAndNeverOverwritesAnEarlierMessage) {
    TempFolder home;
    const LocalDateTime now{2026, 3, 4, 5, 6, 7};
    // The literal is split so "\x02" cannot swallow the D as another hex digit, and the length 13
    // is given because the text holds a NUL.
    const std::string message("\x02"
                              "D\0R-1.25\r\n\x03\xff",
                              13);
    // Names are model id, underscore, capture time as YYYYMMDDhhmmss, so both calls want the same
    // name; the second gets "-2" instead of overwriting the first, and the bytes and the 0600 mode
    // are checked on the first.
    const std::string first = KeepUnreadMessage(home.path(), "NV-810(USB)", now, message);
    const std::string second = KeepUnreadMessage(home.path(), "NV-810(USB)", now, "other");
    EXPECT_EQ(first, home.file("Unread/NV-810(USB)_20260304050607.msg"));
    EXPECT_EQ(second, home.file("Unread/NV-810(USB)_20260304050607-2.msg"));
    EXPECT_EQ(readFile(first), message);
    struct stat status {};
    ASSERT_EQ(stat(first.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// The slash in the model id becomes an underscore, so "../x" names a file inside Unread.
TEST(UnreadMessages, AModelIdCannotLeadOutOfTheFolder) {
    TempFolder home;
    const std::string path = KeepUnreadMessage(home.path(), "../x", {2026, 1, 1, 0, 0, 0}, "m");
    EXPECT_EQ(path, home.file("Unread/.._x_20260101000000.msg"));
}

// Limits are a count and a byte total. With {2, 1000} the three NV-310 files lose only the oldest.
// Then sameSecond, newer and the 25-byte file hold 45 bytes over a 30 limit: dropping sameSecond
// leaves 35, dropping newer leaves 25, so 2. With {0, 0} the newest is still kept, and TQ-410 and
// non-message files are never counted.
TEST(UnreadMessages, AModelKeepsItsNewestWithinTheLimitsAndLeavesOtherModelsAlone) {
    TempFolder home;
    const auto keep = [&](const std::string& model, int second, std::size_t size) {
        return KeepUnreadMessage(home.path(), model, {2026, 1, 1, 0, 0, second},
                                 std::string(size, 'x'));
    };
    const std::string oldest = keep("NV-310", 1, 10);
    const std::string sameSecond = keep("NV-310", 1, 10); // "-2" comes after it
    const std::string newer = keep("NV-310", 2, 10);
    const std::string other = keep("TQ-410", 0, 10);
    writeFile(home.file("Unread/NV-310_notes.txt"), "not a kept message");

    EXPECT_EQ(PruneUnreadMessages(home.path(), "NV-310", {2, 1000}), 1u);
    EXPECT_FALSE(fileExists(oldest));
    EXPECT_TRUE(fileExists(sameSecond));

    const std::string largest = keep("NV-310", 3, 25);
    EXPECT_EQ(PruneUnreadMessages(home.path(), "NV-310", {10, 30}), 2u) << "bytes count too";
    EXPECT_FALSE(fileExists(sameSecond));
    EXPECT_FALSE(fileExists(newer));
    EXPECT_TRUE(fileExists(largest));

    EXPECT_EQ(PruneUnreadMessages(home.path(), "NV-310", {0, 0}), 0u) << "the newest stays";
    EXPECT_TRUE(fileExists(other));
    EXPECT_TRUE(fileExists(home.file("Unread/NV-310_notes.txt")));
}

// A plain file named Unread stands where the folder must be created, so keeping the message throws
// Error.
TEST(UnreadMessages, AnUnwritableFolderThrows) {
    TempFolder home;
    writeFile(home.file("Unread"), "a file where the folder should be");
    EXPECT_THROW(KeepUnreadMessage(home.path(), "NV-310", {2026, 1, 1, 0, 0, 0}, "m"), Error);
}

// Names are model id, capture time, the journal's write sequence and the device number. The
// sequence counts writes, not times, so the later capture, written first, gets 000001, and listing
// goes by capture time, oldest first.
TEST(ReceivedJournal, EntriesArePrivateNeverReplacedAndListedOldestFirst) {
    TempFolder home;
    ReceivedJournal journal(home.path());
    const LocalDateTime later{2026, 3, 4, 5, 6, 8}, earlier{2026, 3, 4, 5, 6, 7};
    const JournalEntry second = journal.write(2, "NV-810(USB)", later, "second");
    const JournalEntry first = journal.write(1, "TQ-410", earlier, std::string("fi\0rst", 6));
    // Neither the .tmp file nor the dot-prefixed partial write is an entry, so only three are
    // listed later.
    writeFile(first.path + ".tmp", "not an entry");
    const std::string unfinished =
        home.file("Received/.TQ-410_20260304050609-000003-d1.msg.Xy12Zq");
    writeFile(unfinished, "cut short");
    EXPECT_EQ(second.path, home.file("Received/NV-810(USB)_20260304050608-000001-d2.msg"));
    EXPECT_EQ(first.path, home.file("Received/TQ-410_20260304050607-000002-d1.msg"));
    struct stat status {};
    ASSERT_EQ(stat(first.path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);

    // A program started again begins its sequence again.
    const JournalEntry again = ReceivedJournal(home.path()).write(2, "NV-810(USB)", later, "x");
    // The fresh journal's first number would reproduce the name `second` already has; the entry
    // comes out as 000002 rather than replacing it.
    EXPECT_EQ(again.path, home.file("Received/NV-810(USB)_20260304050608-000002-d2.msg"));

    const std::vector<JournalEntry> entries = journal.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].path, first.path);
    EXPECT_EQ(entries[1].path, second.path);
    EXPECT_EQ(entries[2].path, again.path);
    EXPECT_EQ(ReceivedJournal::message(entries[0]), std::string("fi\0rst", 6));
    EXPECT_TRUE(ReceivedJournal::remove(entries[0]));
    EXPECT_EQ(journal.entries().size(), 2u);

    // removeUnfinished deletes the dot-prefixed partial write and the claim file whose entry is
    // gone, but keeps a claim whose entry still exists and leaves the unrelated .tmp file alone.
    writeFile(ReceivedJournal::claimPathOf(entries[0]), "an entry already removed");
    writeFile(ReceivedJournal::claimPathOf(second), "an entry still there");
    journal.removeUnfinished();
    EXPECT_FALSE(fileExists(unfinished));
    EXPECT_FALSE(fileExists(ReceivedJournal::claimPathOf(entries[0])));
    EXPECT_TRUE(fileExists(ReceivedJournal::claimPathOf(second)));
    EXPECT_TRUE(fileExists(first.path + ".tmp"));
}

TEST(ReceivedJournal, ANameIsAnEntryOnlyInFull) {
    const std::optional<JournalEntry> entry =
        JournalEntryOf("NV-810(USB)_20260304050607-000012-d3.msg");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->modelId, "NV-810(USB)");
    EXPECT_EQ(isoDateTimeText(entry->captured), "2026-03-04T05:06:07");
    EXPECT_EQ(entry->sequence, 12);
    EXPECT_EQ(entry->deviceNumber, 3);
    // Each name lacks one part or breaks its form: no model id, a 13-digit time, a non-digit in
    // the sequence, the wrong extension, "e" for "d", or no sequence and device.
    for (const char* name :
         {"_20260304050607-000012-d3.msg", "NV-310_2026030405060-000012-d3.msg",
          "NV-310_20260304050607-00001x-d3.msg", "NV-310_20260304050607-000012-d3.xml",
          "NV-310_20260304050607-000012-e3.msg", "NV-310_20260304050607.msg"})
        EXPECT_FALSE(JournalEntryOf(name).has_value()) << name;
}

} // namespace
} // namespace calvetor::capture::testing
