// Output documents under faults: a program reading the output folder at any
// moment only ever finds whole documents, and a write that meets a full disk
// or a folder that goes away is reported as such, leaving nothing
// half-written behind.
#include "app/task_queue.hpp"
#include "output/output_stage.hpp"
#include "settings/parser_library.hpp"

#include "support/test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;
using ::testing::_;
using ::testing::HasSubstr;
using ::testing::NiceMock;
using ::testing::StartsWith;
using namespace testing;

const std::string kLibrary = CALVETOR_BIN_DIR "/libCalvetorData.so";
const std::string kFixedName = "CalvetorCaptureData.xml";

// A second further on at every reading, so that unique names never meet.
class AdvancingClock final : public Clock {
  public:
    LocalDateTime now() const override { return addSeconds({2026, 7, 4, 14, 5, 9}, seconds_++); }

  private:
    mutable std::atomic<int> seconds_{0};
};

std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A program folder with the site's templates and INI file, the real parsing
// library and the output stage; message boxes are collected from any thread.
class OutputFaults : public ::testing::Test {
  protected:
    OutputFaults()
        : paths_(home_.path()), ini_(paths_.ini()), reporter_(paths_, prompt_, view_, clock_, "C"),
          library_(kLibrary), parser_(library_.create(kParserProgId)),
          stage_({paths_, reporter_, prompt_, clock_, connections_, uploads_, outbox_}) {
        for (const auto& entry : fs::directory_iterator(CALVETOR_SOURCE_DIR "/site"))
            fs::copy_file(entry.path(), home_.file(entry.path().filename().string()));
        ON_CALL(prompt_, showMessage(_, _, _, _))
            .WillByDefault(
                [this](const std::string& text, const std::string&, MessageIcon, MessageButtons) {
                    const std::lock_guard hold(shownLock_);
                    shown_.push_back(text);
                    return MessageAnswer::Ok;
                });
    }

    std::unique_ptr<clsCommParams> channel(bool uniqueNames) {
        auto record = std::make_unique<clsCommParams>(ini_);
        record->setDeviceName("NV-310");
        record->setOutputFilePath(output_.path());
        record->setUniqueXMLFileName(uniqueNames);
        return record;
    }

    std::vector<std::string> shown() {
        const std::lock_guard hold(shownLock_);
        return shown_;
    }

    TempFolder home_, output_{memoryFolder()};
    ProgramPaths paths_;
    IniFile ini_;
    AdvancingClock clock_;
    NiceMock<MockPrompt> prompt_;
    NiceMock<MockView> view_;
    Reporter reporter_;
    ParserLibrary library_;
    data::Object parser_;
    WebConnections connections_;
    CurlTransport transport_; // nothing is uploaded
    UnsentDocuments outbox_{home_.path() + "Unsent/"};
    UploadServices uploadServices_{reporter_, transport_, clock_, home_.path(), outbox_};
    Uploads uploads_{uploadServices_};
    OutputStage stage_;
    std::mutex shownLock_;
    std::vector<std::string> shown_;
};

// The library's exam date and time fixed while it lives, so that every
// document of one message is the same text.
class FixedLibraryTime {
  public:
    FixedLibraryTime() : library_(data::Library::load(kLibrary)) {
        library_->setFixedTime("2026-07-04T14:05:09");
    }
    ~FixedLibraryTime() { library_->api().setFixedTime(nullptr); }

  private:
    std::shared_ptr<const data::Library> library_;
};

// Another program reading the output folder while documents are written:
// it lists the folder every millisecond, and at once when the folder
// changes, and opens every document it finds. It also hears of every change
// under a document's own name: a document must appear there whole, by a
// rename, never be created or written in place.
class FolderReader {
  public:
    FolderReader(std::string folder, std::string whole)
        : folder_(std::move(folder)), whole_(std::move(whole)),
          watch_(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)) {
        if (watch_ < 0 ||
            inotify_add_watch(watch_, folder_.c_str(), IN_CREATE | IN_MODIFY | IN_MOVED_TO) < 0)
            throw std::runtime_error("cannot watch " + folder_);
        thread_ = std::thread([this] { run(); });
    }
    ~FolderReader() {
        stop();
        close(watch_);
    }
    FolderReader(const FolderReader&) = delete;
    FolderReader& operator=(const FolderReader&) = delete;

    void stop() {
        stopping_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Valid once stopped.
    int opened() const { return opened_; }
    const std::vector<std::string>& faults() const { return faults_; }

  private:
    void run() {
        pollfd changed{watch_, POLLIN, 0};
        while (!stopping_) {
            if (poll(&changed, 1, 1) == 1) readEvents();
            look();
        }
        readEvents();
        look();
    }

    void readEvents() {
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t count = 0;
        while ((count = read(watch_, buffer, sizeof buffer)) > 0) {
            for (const char* at = buffer; at < buffer + count;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                const std::string name = event->len > 0 ? event->name : "";
                if (name.ends_with(".xml") && (event->mask & (IN_CREATE | IN_MODIFY)) != 0)
                    fault(name + " was written in place");
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

    void look() {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(folder_, ignored)) {
            const std::string name = entry.path().filename().string();
            // A unique name is never written again.
            if (!name.ends_with(".xml") || (name != kFixedName && seen_.contains(name))) continue;
            seen_.insert(name);
            ++opened_;
            const std::string text = readFile(folder_ + name);
            if (text != whole_) fault(name + " held " + std::to_string(text.size()) + " bytes");
        }
    }

    void fault(const std::string& what) {
        if (faults_.size() < 10) faults_.push_back(what);
    }

    std::string folder_, whole_;
    int watch_;
    std::atomic<bool> stopping_{false};
    std::set<std::string> seen_;
    int opened_ = 0;
    std::vector<std::string> faults_;
    std::thread thread_;
};

TEST_F(OutputFaults, AReaderOfTheOutputFolderOnlyEverOpensWholeDocuments) {
    const FixedLibraryTime fixedTime;
    const std::string message = readFile(CALVETOR_SOURCE_DIR "/tests/corpus/NV-310/both-eyes.msg");
    // One channel replaces its one file, the other adds a file per message.
    std::vector<DeliveryJob> jobs;
    for (const bool uniqueNames : {false, true}) {
        std::optional<DeliveryJob> job;
        ASSERT_TRUE(stage_.PrepareDelivery(*channel(uniqueNames), &parser_, message, 1, job));
        ASSERT_TRUE(job);
        jobs.push_back(*job);
    }
    const std::string whole = jobs[0].document;
    ASSERT_THAT(whole, HasSubstr("</"));

    {
        FolderReader reader(output_.path(), whole);
        {
            // Each channel's documents are written on its own thread, as the
            // program delivers them.
            std::array<TaskQueue, 2> channels;
            for (int count = 0; count < 1000; ++count)
                for (std::size_t index = 0; index < channels.size(); ++index)
                    channels[index].push([this, &jobs, index] {
                        Delivery delivered;
                        stage_.RunDelivery(jobs[index], delivered);
                    });
            for (TaskQueue& queue : channels)
                queue.drain();
        }
        reader.stop();
        EXPECT_THAT(reader.faults(), ::testing::IsEmpty());
        EXPECT_GT(reader.opened(), 1000); // the reader was there throughout
    }
    EXPECT_THAT(shown(), ::testing::IsEmpty());
    // Every document is there, and nothing else: no temporary file is left.
    const std::vector<std::string> names = namesIn(output_.path());
    ASSERT_EQ(names.size(), 1001u);
    for (const std::string& name : names) {
        EXPECT_TRUE(name == kFixedName || (name.starts_with("NV-310_") && name.ends_with(".xml")))
            << name;
        EXPECT_EQ(readFile(output_.file(name)), whole) << name;
    }
}

// Files of this process may not grow past `bytes` while it lives, and a
// write that would fails instead of ending the process: as a full disk does.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  private:
    rlimit saved_{};
    void (*handler_)(int) = SIG_DFL;
};

struct NamingCase {
    const char* name;
    bool uniqueNames;
};
const NamingCase kNamings[] = {{"fixed name", false}, {"unique names", true}};

TEST_F(OutputFaults, AFullDiskIsReportedAndTheFolderStaysAsItWas) {
    const std::string document = "<Doc>" + std::string(64 * 1024, 'x') + "</Doc>";
    writeFile(output_.file(kFixedName), "<Doc>earlier</Doc>");
    for (const NamingCase& naming : kNamings) {
        SCOPED_TRACE(naming.name);
        shown_.clear();
        Delivery delivered;
        {
            const FileSizeLimit full(16 * 1024);
            EXPECT_FALSE(stage_.WriteXMLDataFile(output_.path(), naming.uniqueNames, "NV-310",
                                                 document, delivered));
        }
        ASSERT_EQ(shown().size(), 1u);
        EXPECT_THAT(shown()[0],
                    StartsWith("Error Num=75\r\nPath/File access error: " + output_.path() +
                               (naming.uniqueNames ? "NV-310_" : kFixedName)));
        EXPECT_THAT(shown()[0], HasSubstr("(File too large).\r\nWriteXMLDataFile(NV-310) x=3"));
        EXPECT_THAT(shown()[0], HasSubstr("Please contact your Calvetor Service representative."));
        EXPECT_EQ(delivered.road, Delivery::Road::None);
        EXPECT_EQ(namesIn(output_.path()), std::vector<std::string>{kFixedName});
        EXPECT_EQ(readFile(output_.file(kFixedName)), "<Doc>earlier</Doc>");
    }
}

// A link planted at the fixed output name, pointing at the program's own
// settings: the document replaces the link, and the settings stay whole.
TEST_F(OutputFaults, ALinkAtTheOutputNameIsReplacedAndItsTargetStaysUntouched) {
    const std::string settings = readFile(paths_.ini());
    fs::create_symlink(paths_.ini(), output_.file(kFixedName));
    Delivery delivered;
    ASSERT_TRUE(stage_.WriteXMLDataFile(output_.path(), false, "NV-310", "<Doc/>", delivered));
    EXPECT_THAT(shown(), ::testing::IsEmpty());
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(output_.file(kFixedName))));
    EXPECT_EQ(readFile(output_.file(kFixedName)), "<Doc/>");
    EXPECT_EQ(readFile(paths_.ini()), settings);
}

// Takes `folder` away at once with everything in it, as when the share it
// lies on drops out.
void takeAway(const std::string& folder) {
    const std::string gone = fs::path(folder).parent_path().string() + ".gone";
    std::error_code ignored;
    fs::rename(folder, gone, ignored);
    fs::remove_all(gone, ignored);
}

// Takes `folder` away when it is read: after the write has checked the
// folder, before the document is begun.
class FolderTakingClock final : public Clock {
  public:
    explicit FolderTakingClock(std::string folder) : folder_(std::move(folder)) {}
    LocalDateTime now() const override {
        takeAway(folder_);
        return {2026, 7, 4, 14, 5, 9};
    }

  private:
    std::string folder_;
};

// Takes `folder` away as soon as a file is created in it: while the
// document is being written.
class FolderRemover {
  public:
    explicit FolderRemover(const std::string& folder)
        : watch_(inotify_init1(IN_CLOEXEC)), folder_(folder) {
        if (watch_ < 0 || inotify_add_watch(watch_, folder.c_str(), IN_CREATE) < 0)
            throw std::runtime_error("cannot watch " + folder);
        thread_ = std::thread([this] {
            pollfd event{watch_, POLLIN, 0};
            if (poll(&event, 1, 10000) == 1) takeAway(folder_);
        });
    }
    ~FolderRemover() {
        thread_.join();
        close(watch_);
    }
    FolderRemover(const FolderRemover&) = delete;
    FolderRemover& operator=(const FolderRemover&) = delete;

  private:
    int watch_;
    std::string folder_;
    std::thread thread_;
};

TEST_F(OutputFaults, AFolderThatGoesAwayDuringTheWriteIsReportedAsMissing) {
    const std::string document = "<Doc>" + std::string(16 * 1024 * 1024, 'x') + "</Doc>";
    const std::string folder = output_.file("share/");
    const std::vector<std::string> missing{"Error Num=80040201\r\nCan not find output path " +
                                           folder + ".\r\nWriteXMLDataFile(NV-310) x=3"};
    for (const NamingCase& naming : kNamings) {
        SCOPED_TRACE(naming.name);
        Delivery delivered;
        {
            SCOPED_TRACE("gone before the document is begun");
            fs::create_directory(folder);
            const FolderTakingClock clock(folder);
            OutputStage stage({paths_, reporter_, prompt_, clock, connections_, uploads_, outbox_});
            shown_.clear();
            EXPECT_FALSE(
                stage.WriteXMLDataFile(folder, naming.uniqueNames, "NV-310", document, delivered));
            EXPECT_EQ(shown(), missing);
            EXPECT_EQ(delivered.road, Delivery::Road::None);
        }
        {
            SCOPED_TRACE("gone while the document is written");
            fs::create_directory(folder);
            shown_.clear();
            bool written = false;
            {
                const FolderRemover remover(folder);
                written = stage_.WriteXMLDataFile(folder, naming.uniqueNames, "NV-310", document,
                                                  delivered);
            }
            // The write may win the race; then there is nothing to say.
            EXPECT_EQ(shown(), written ? std::vector<std::string>{} : missing);
        }
        // Nothing is left: neither the folder nor a piece of a document.
        EXPECT_EQ(namesIn(output_.path()), std::vector<std::string>{});
    }
}

} // namespace
} // namespace calvetor::capture
