// The outbox as the running program works it: a document its folder cannot
// take waits in Unsent/ and is written by the retry timer alone once the
// folder is back, exactly once; a document of a channel with unsaved
// settings waits for the destination saved next.
#include "settings/password_cipher.hpp"
#include "support/capture_program_fixture.hpp"
#include "support/https_test_server.hpp"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture::testing {
namespace {

namespace fs = std::filesystem;

// A small file system of its own on a folder, for faults a root user would
// otherwise not meet (a read-only or full folder).
class TmpfsMount {
  public:
    // Mounts a tmpfs over the folder with the given options, and mounted_ records whether mount
    // returned 0. The member order matters: folder_ is declared before mounted_, so folder_ is
    // already set when its c_str() is passed to mount. When mounting fails, for example without
    // root, the destructor leaves the folder alone.
    TmpfsMount(std::string folder, const std::string& options)
        : folder_(std::move(folder)),
          mounted_(mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) == 0) {}
    // MNT_DETACH detaches the mount lazily, so unmounting still succeeds while something has a
    // file open in it. The folder underneath comes back as it was.
    ~TmpfsMount() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    // Changes the options of the existing mount in place, for example from ro to rw, without
    // unmounting it, so the folder path stays the same for the running program. Gives true when
    // the remount succeeded.
    bool remount(const std::string& options) {
        return mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, options.c_str()) == 0;
    }

  private:
    std::string folder_;
    bool mounted_;
};

// One way to make the channel's output folder refuse documents, together with the step that undoes
// it. Faults with needsMount set are skipped unless the test runs as root.
struct FolderFault {
    const char* name;
    bool needsMount;
    // Makes the output folder refuse documents; gives false when it cannot.
    std::function<bool(const std::string& folder, std::unique_ptr<TmpfsMount>&)> arrange;
    // Gets the raw pointer from the unique_ptr that arrange filled; it is null for the fault that
    // mounts nothing.
    std::function<void(const std::string& folder, TmpfsMount*)> repair;
};

// Each fault is run in turn by the first test, each on a folder of its own.
const FolderFault kFolderFaults[] = {
    {"missing", false,
     [](const std::string& folder, std::unique_ptr<TmpfsMount>&) {
         // remove_all gives the count of entries it removed. The folder was created just before,
         // so the count is at least 1, and 0 means nothing was removed and the fault could not be
         // arranged.
         return fs::remove_all(folder) > 0;
     },
     [](const std::string& folder, TmpfsMount*) { fs::create_directory(folder); }},
    {"read-only", true,
     [](const std::string& folder, std::unique_ptr<TmpfsMount>& mounted) {
         // A read-only 1 MiB file system: the folder exists but takes no file.
         mounted = std::make_unique<TmpfsMount>(folder, "ro,size=1m");
         return mounted->mounted();
     },
     [](const std::string&, TmpfsMount* mounted) { ASSERT_TRUE(mounted->remount("rw,size=1m")); }},
    {"full", true,
     [](const std::string& folder, std::unique_ptr<TmpfsMount>& mounted) {
         // An 8 KiB file system that the filler file then fills. The repair deletes the filler,
         // which frees the space again.
         mounted = std::make_unique<TmpfsMount>(folder, "size=8k");
         if (!mounted->mounted()) return false;
         // Fills it up to the last block.
         const int filler = open((folder + "/filler").c_str(), O_WRONLY | O_CREAT, 0600);
         const std::string block(4096, 'x');
         // Writes 4096-byte blocks until write returns 0 or -1, that is, until no space is left. A
         // partial write still counts as progress and the loop goes on.
         while (write(filler, block.data(), block.size()) > 0) {
         }
         close(filler);
         return true;
     },
     [](const std::string& folder, TmpfsMount*) { fs::remove(folder + "/filler"); }},
};

// The constructor's settings make channel 1 an active TQ-410 that writes into output_, and plug in
// /dev/ttyS0 so that channel has a port. The tests below rewrite the settings when they need other
// channels.
class OutboxTest : public CaptureProgramTest {
  protected:
    OutboxTest() {
        writeIni(channelSection(1, "TQ-410", true, output_.path(), true) +
                 channelSection(2, "NV-310", false, output_.path()) +
                 channelSection(3, "NV-310", false, output_.path()) +
                 channelSection(4, "NV-310", false, output_.path()));
        directory_.plugIn("/dev/ttyS0");
    }

    // Only .xml names count as documents, so note and claim files that sit beside a kept document
    // in Unsent/ are ignored.
    std::vector<std::string> documentsIn(const std::string& folder) const {
        std::vector<std::string> names = fileNamesIn(folder);
        std::erase_if(names, [](const std::string& name) { return !name.ends_with(".xml"); });
        return names;
    }
    // ports_ keeps the fake ports of every earlier start, so its count before load is the index of
    // the first port this program opens. When load fails, the null program is returned without
    // Activate.
    std::unique_ptr<CaptureProgram> start() {
        firstPort_ = ports_.count();
        auto program = load();
        if (program) program->Activate();
        return program;
    }
    // Feeds one TQ-410 message to channel 1's port, then advances the fake clock 100 ms so the
    // loop handles it.
    void sendReading() {
        ports_[firstPort_].receive(corpus("TQ-410/plain-both-eyes.msg"));
        loop_.advance(100);
    }
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (const auto& shown : prompt_.shown)
            texts.push_back(shown.text);
        return texts;
    }

    int firstPort_ = 0; // the first channel's port of the program started last
};

TEST_F(OutboxTest, ADocumentItsFolderCannotTakeIsKeptAndWrittenOnceByTheTimerAlone) {
    for (const FolderFault& fault : kFolderFaults) {
        SCOPED_TRACE(fault.name);
        if (fault.needsMount && geteuid() != 0) {
            std::cout << "[ SKIPPED ] " << fault.name << ": mounting a test folder needs root\n";
            continue;
        }
        // Each fault writes into its own folder, so a fault left over from the previous pass
        // cannot touch this one.
        const std::string folder = output_.path() + fault.name;
        fs::create_directory(folder);
        writeIni(channelSection(1, "TQ-410", true, folder + "/", true) +
                 channelSection(2, "NV-310", false, output_.path()) +
                 channelSection(3, "NV-310", false, output_.path()) +
                 channelSection(4, "NV-310", false, output_.path()));
        std::unique_ptr<TmpfsMount> mounted;
        ASSERT_TRUE(fault.arrange(folder, mounted));
        // Prompts of the previous fault are cleared, so the counts below start at zero.
        prompt_.shown.clear();
        auto program = start();
        ASSERT_NE(program, nullptr) << fatal_;

        // Two readings in one outage: both kept, one message box.
        sendReading();
        ASSERT_TRUE(settle([&] { return documentsIn(home_.file("Unsent")).size() == 1; }));
        loop_.advance(1000);
        sendReading();
        ASSERT_TRUE(settle([&] { return documentsIn(home_.file("Unsent")).size() == 2; }));
        loop_.advance(1000);
        ASSERT_TRUE(settle([&] { return prompt_.shown.size() == 1; }));
        EXPECT_THAT(prompt_.shown[0].text,
                    ::testing::HasSubstr("The document was kept as " + home_.file("Unsent/")));
        // Even while its document is undelivered, the message leaves the journal: its kept copy in
        // Unsent/ now holds it.
        EXPECT_TRUE(settle([&] { return fileNamesIn(home_.file("Received")).empty(); }));

        fault.repair(folder, mounted.get());
        // 25 s after the repair the retry is not yet due and nothing is written. The next 10 s
        // cross the retry time, so the timer writes both documents with no further reading
        // arriving.
        loop_.advance(25'000);
        loop_.runPending();
        EXPECT_TRUE(documentsIn(folder).empty()) << "before the retry is due";
        loop_.advance(10'000);
        ASSERT_TRUE(settle([&] {
            return documentsIn(folder).size() == 2 && documentsIn(home_.file("Unsent")).empty() &&
                   prompt_.shown.size() == 2;
        })) << ::testing::PrintToString(shownTexts());
        EXPECT_EQ(prompt_.shown[1].text, "2 kept documents were delivered.");
        // This checks every file, not just documents, so the notes and claims of the two kept
        // documents are gone too.
        EXPECT_TRUE(fileNamesIn(home_.file("Unsent")).empty());
        program->Unload();
        // Stopping writes nothing a second time: still exactly the two documents.
        EXPECT_EQ(documentsIn(folder).size(), 2u);
        // Unmounts before the next fault runs.
        mounted.reset();
    }
}

TEST_F(OutboxTest, AReadingOfAChannelWithUnsavedSettingsGoesWhereTheChannelIsSavedTo) {
    auto program = start();
    ASSERT_NE(program, nullptr) << fatal_;
    // Record 0 is channel 1. With its changes pending, its reading is kept instead of written to
    // the folder still in the settings.
    program->record(0).setChangesPending(true);
    sendReading();
    ASSERT_TRUE(settle([&] { return documentsIn(home_.file("Unsent")).size() == 1; }));
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_THAT(prompt_.shown[0].text,
                ::testing::StartsWith("You must save your output file destination selection."));
    EXPECT_THAT(prompt_.shown[0].text,
                ::testing::HasSubstr("goes to the destination you save next"));
    EXPECT_TRUE(fileNamesIn(home_.file("Received")).empty());

    // Saved to another folder: the reading goes there, once.
    TempFolder chosen;
    // The new path is set first and the pending flag cleared after it. DeliverKeptDocuments then
    // runs the delivery at once instead of waiting for the retry timer.
    program->record(0).setOutputFilePath(chosen.path());
    program->record(0).setChangesPending(false);
    program->DeliverKeptDocuments();
    ASSERT_TRUE(settle([&] { return documentsIn(chosen.path()).size() == 1; }));
    ASSERT_TRUE(settle([&] { return documentsIn(home_.file("Unsent")).empty(); }));
    program->Unload();
    // The folder from before the save gets nothing.
    EXPECT_TRUE(documentsIn(output_.path()).empty());
    EXPECT_THAT(documentsIn(chosen.path()),
                ::testing::ElementsAre(::testing::MatchesRegex("TQ-410_[0-9]{14}\\.xml")));
}

// Written into its folder just before a crash, a kept document is not
// written a second time at the next start.
TEST_F(OutboxTest, AKeptDocumentWrittenJustBeforeACrashIsNotWrittenTwice) {
    // Builds the crash state by hand: a document kept in Unsent/, the same document already
    // written at its destination, and the claim file beside the kept entry naming that destination
    // path.
    UnsentDocuments outbox(home_.file("Unsent/"));
    const LocalDateTime captured{2024, 1, 31, 14, 25, 7};
    const KeptDocument kept =
        outbox.keep(Destination::inFolder(output_.path(), "TQ-410", true, captured), 1, "<kept/>");
    writeFile(output_.file("TQ-410_20240131142507.xml"), "<kept/>");
    writeFile(UnsentDocuments::claimPathOf(kept), output_.file("TQ-410_20240131142507.xml"));

    auto program = load();
    ASSERT_NE(program, nullptr) << fatal_;
    program->Activate();
    ASSERT_TRUE(settle([&] { return fileNamesIn(home_.file("Unsent")).empty(); }));
    program->Unload();
    // The list is exact: the start added no second file, for example one with a later second in
    // its name.
    EXPECT_EQ(fileNamesIn(output_.path()), std::vector<std::string>{"TQ-410_20240131142507.xml"});
}

// Turns a channel section into an ECP upload channel with the given WebDeviceID. This relies on
// channelSection writing the two lines next to each other; if it does not, find gives npos and
// replace throws std::out_of_range.
std::string uploadSection(int device, const std::string& model, const std::string& deviceId) {
    std::string section = channelSection(device, model, true, "");
    const std::string local = "Connection=Local File\nWebDeviceID=";
    return section.replace(section.find(local), local.size(),
                           "Connection=ECP\nWebDeviceID=" + deviceId);
}

// A service that hangs holds up only the documents that go to it: another
// channel's files and another device's uploads go on meanwhile.
TEST_F(OutboxTest, AHangingServiceHoldsUpOnlyItsOwnDestination) {
    HttpsTestServer service;
    // Two queued answers; the first, with 120 in its last field, is the upload that hangs.
    service.answer({{200, "OK", "OK", 120}, {200, "OK", "OK", 0}});
    // Channels 1 and 3 upload as DEV-A and DEV-B, channel 2 writes into output_, and channel 4 is
    // inactive. The URL ends in "&" so the device parameter can be appended, as the check on the
    // second request shows.
    writeFile(home_.file("CalvetorCapture.ini"),
              uploadSection(1, "TQ-410", "DEV-A") +
                  channelSection(2, "TQ-410", true, output_.path(), true) +
                  uploadSection(3, "TQ-410", "DEV-B") +
                  channelSection(4, "NV-310", false, output_.path()) +
                  "[\"WebConnection.ECP\"]\nUserName=station\nPassword=" +
                  PasswordCipher::encrypt("secret") +
                  "\nParameter1=CLINIC\nURL=" + service.origin() +
                  "/upload?src=calvetor&\nCACertificateFile=" + service.certificateFile() + "\n" +
                  equipmentSection());
    // Together with the /dev/ttyS0 plugged in by the constructor, this gives three ports for the
    // three active channels, in channel order from firstPort_.
    for (const char* device : {"/dev/ttyS1", "/dev/ttyS2"})
        directory_.plugIn(device);
    auto program = start();
    ASSERT_NE(program, nullptr) << fatal_;
    // channel is 0-based: send(0) feeds channel 1.
    const auto send = [&](int channel) {
        ports_[firstPort_ + channel].receive(corpus("TQ-410/plain-both-eyes.msg"));
        loop_.advance(100);
    };

    send(0);
    ASSERT_TRUE(service.waitForRequests(1)); // and it hangs
    send(1);
    // Channel 2's file is written while channel 1's upload still hangs.
    ASSERT_TRUE(settle([&] { return documentsIn(output_.path()).size() == 1; }));
    send(2);
    // DEV-B's upload reaches the service although DEV-A's has not been answered.
    ASSERT_TRUE(service.waitForRequests(2));
    // Only the hanging upload's document is still kept.
    ASSERT_TRUE(settle([&] { return documentsIn(home_.file("Unsent")).size() == 1; }));
    const std::vector<ReceivedRequest> received = service.requests();
    // received[1] is the second request, the one from channel 3.
    EXPECT_THAT(received[1].target, ::testing::EndsWith("&mac_id=DEV-B"));

    // The stop gives the hanging upload up; its document waits in Unsent/.
    program->Unload();
    EXPECT_EQ(documentsIn(home_.file("Unsent")).size(), 1u);
    EXPECT_TRUE(fileNamesIn(home_.file("Received")).empty());
}

// A save killed midway leaves its temporary file; the next start removes it
// from every folder the program writes to, and only it.
TEST_F(OutboxTest, TheNextStartRemovesWhatAKilledSaveLeft) {
    // Unsent/ has to exist before a leftover can be written into it.
    fs::create_directories(home_.file("Unsent"));
    // One leftover in each folder the program writes to: the output folder, Unsent/, and the home
    // folder that holds the settings.
    const std::vector<std::string> leftovers{
        output_.file(".calvetor-tmp.TQ-410_20240131142507.xml.Ab12Cd"),
        home_.file("Unsent/.calvetor-tmp.TQ-410.xml.Ef34Gh"),
        home_.file(".calvetor-tmp.CalvetorCapture.ini.Ij56Kl")};
    // Access and modification times for each leftover, both set one hour back.
    const timespec hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    for (const std::string& path : leftovers) {
        writeFile(path, "<half");
        ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), hourAgo, 0), 0);
    }
    // A dot file without the .calvetor-tmp. prefix has to survive the cleanup.
    writeFile(output_.file(".emr-import.lock"), "");
    auto program = start();
    ASSERT_NE(program, nullptr) << fatal_;
    program->Unload();
    for (const std::string& path : leftovers)
        EXPECT_FALSE(fileExists(path)) << path;
    EXPECT_TRUE(fileExists(output_.file(".emr-import.lock")));
}

} // namespace
} // namespace calvetor::capture::testing
