// The input-folder scan on the fake clock over real folders: one document
// at a time, taken once its writer is done, oldest first, transmitted when
// the instrument is quiet, the response awaited, the document deleted; an
// order that was not delivered is kept, one that cannot be deleted is left
// alone, and polling never stops.
#include "support/captured_process.hpp"
#include "support/channel_test_support.hpp"
#include "support/other_users.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using namespace testing;

// Receiving ACK is what ends the scanner's wait for a response to a transmitted order; STX and ETX
// frame the instrument's own messages.
const std::string STX = "\x02", ETX = "\x03", ACK = "\x06";

// Every test starts with the device present and an empty inbox under the home folder. The public
// using-declarations let the case tables' lambdas, which only get a reference to the test, reach
// inputSteps and ports_.
class InputScannerTest : public ChannelTest {
  public:
    // For the tables of cases.
    using ChannelTest::inputSteps;
    using ChannelTest::ports_;

  protected:
    InputScannerTest() {
        directory_.plugIn("/dev/ttyS0");
        std::filesystem::create_directory(inbox_);
    }
    // Channel 0 of `model`, open and scanning.
    void start(const std::string& model = "DioptrixQrx") {
        configure(0, model, "1", true);
        record(0).setInputFilePath(inbox_);
        channels_->start();
    }
    // Every dropped document gets the same minimal content; the returned path is the one the
    // scanner reports and loads.
    std::string drop(const std::string& name) {
        writeFile(inbox_ + name, "<CalvetorData-XML/>");
        return inbox_ + name;
    }
    InputScanner& scanner() { return channel(0).scanner(); }
    const std::vector<std::string>& sent() { return ports_[0].written; }
    std::string failed(const std::string& name) const {
        return home_.file(std::string("Orders/Failed/") + name);
    }
    // Runs the scan until `count` documents were loaded and the last is
    // done with, answering every transmission.
    void answerUntilLoaded(std::size_t count) {
        for (int tick = 0; tick < 10000 && (inputSteps(0).loaded.size() < count ||
                                            scanner().InputScanState() != InputScanner::Idle);
             ++tick) {
            loop_.advance(100);
            if (scanner().InputScanState() == InputScanner::AwaitingResponse)
                ports_[0].receive(ACK);
        }
    }
    // The search resumes one character past each hit, so each " Error in: " marker is counted
    // once.
    std::size_t errorEntries() const {
        const std::string log = errorLog();
        std::size_t count = 0;
        for (std::size_t at = log.find(" Error in: "); at != std::string::npos;
             at = log.find(" Error in: ", at + 1))
            ++count;
        return count;
    }

    std::string inbox_ = home_.path() + "inbox/";
};

// The document is found within the first second, and each later 100 ms tick moves it one state:
// Loaded, Ready, then transmitted into AwaitingResponse. The patient is handed over only after
// ACK, when the document is deleted, the file name cleared and progress back at 0 after 20, 50, 70
// and 90. The trace records each step, ending with the response character.
TEST_F(InputScannerTest, ADocumentGoesFromFoundToTransmittedAndIsDeletedOnTheResponse) {
    start();
    inputSteps(0).orderPatient = {"P-7", "Roe^Ann"};
    const std::string document = drop("order.xml");
    loop_.advance(1000);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Found);
    EXPECT_EQ(scanner().InputXmlFile(), document);
    loop_.advance(100);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Loaded);
    EXPECT_THAT(inputSteps(0).loaded, ElementsAre(document));
    loop_.advance(100);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Ready);
    loop_.advance(100);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::AwaitingResponse);
    EXPECT_THAT(sent(), ElementsAre(inputSteps(0).command));
    EXPECT_TRUE(channel(0).receiveState().AwaitingResponseChar);
    EXPECT_THAT(messages_.orders, IsEmpty()); // not taken yet

    ports_[0].receive(ACK);
    loop_.advance(100);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
    // The instrument's next messages are the order's patient's.
    EXPECT_THAT(messages_.orders, ElementsAre(std::pair(0, OrderPatient{"P-7", "Roe^Ann"})));
    EXPECT_FALSE(fileExists(document));
    EXPECT_EQ(scanner().InputXmlFile(), "");
    EXPECT_THAT(view_.progress[0], ElementsAre(0, 20, 50, 70, 90, 0));
    const std::string procedure = "tmrInputScan(0)";
    EXPECT_THAT(traceEntries(),
                ElementsAre(TraceEntry{procedure, "Found XML file: " + document},
                            TraceEntry{procedure, "Processed/parsed XML input file"},
                            TraceEntry{procedure, "Transmitted input data to device"},
                            TraceEntry{"ProcessReceivedData(0)", "Message Response Char: 6"}));
    EXPECT_THAT(prompt_.shown, IsEmpty());
}

// With this model's equipment entry, nothing is awaited after the send. 1300 ms covers found at
// 1000 plus loaded, ready and sent at 100 ms each. One more tick returns to Idle with the document
// deleted.
TEST_F(InputScannerTest, AModelWithoutResponseCharIsIdleOneTickAfterTransmitting) {
    start("Optavist500");
    ASSERT_TRUE(ini_.WriteString("Equipment", "20", "Optavist500:0:NONE:2:3:2000:9600:8:N:1"));
    record(0).setDeviceName("Optavist500");
    const std::string document = drop("order.xml");
    loop_.advance(1300);
    EXPECT_THAT(sent(), ElementsAre(inputSteps(0).command));
    EXPECT_FALSE(channel(0).receiveState().AwaitingResponseChar);
    loop_.advance(100);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
    EXPECT_FALSE(fileExists(document));
}

// The document reaches Ready by 1200 ms, and a half-received instrument message then holds it
// there for a whole second with nothing sent. Once ETX completes the message, the message is
// acknowledged first and the order follows.
TEST_F(InputScannerTest, NothingIsSentWhileTheInstrumentIsSending) {
    start();
    drop("order.xml");
    loop_.advance(1200);
    ports_[0].receive(STX + "measuring");
    loop_.advance(1000);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Ready);
    EXPECT_THAT(sent(), IsEmpty());
    ports_[0].receive(ETX);
    loop_.advance(100);
    EXPECT_THAT(messages_.messages, ElementsAre(std::pair(0, STX + "measuring" + ETX)));
    EXPECT_THAT(sent(), ElementsAre(ACK, inputSteps(0).command));
}

// Only one document is in hand at a time: each needs 1300 ms to reach AwaitingResponse and is
// finished by its ACK before the next is found.
TEST_F(InputScannerTest, TwoDocumentsAreTakenOneAfterTheOther) {
    start();
    const std::string first = drop("first.xml");
    const std::string second = drop("second.xml");
    for (int tick = 0; tick < 2; ++tick) {
        loop_.advance(1300);
        ASSERT_EQ(scanner().InputScanState(), InputScanner::AwaitingResponse);
        ports_[0].receive(ACK);
        loop_.advance(100);
        ASSERT_EQ(scanner().InputScanState(), InputScanner::Idle);
    }
    EXPECT_FALSE(fileExists(first));
    EXPECT_FALSE(fileExists(second));
    EXPECT_EQ(inputSteps(0).loaded.size(), 2u);
    EXPECT_EQ(sent().size(), 2u);
}

// Skipped without exception: the program's own output name; a known model's name up to its bracket
// followed by 14 digits, in any letter case; a non-XML file; and a folder whose name ends in .xml.
// The last document has only 13 digits, so it does not match the output pattern and is found.
TEST_F(InputScannerTest, OwnOutputNamesAndNonXmlFilesAreNeverTaken) {
    start();
    drop("CalvetorCaptureData.xml");
    drop("NV-810_20250304050607.xml"); // of NV-810(USB)
    drop("nv-310_20250304050607.XML");
    drop("notes.txt");
    std::filesystem::create_directory(inbox_ + "folder.xml");
    loop_.advance(5000);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
    EXPECT_THAT(inputSteps(0).loaded, IsEmpty());

    const std::string order = drop("NV-310_2025030405060.xml"); // 13 digits
    loop_.advance(1000);
    EXPECT_EQ(scanner().InputXmlFile(), order);
}

// While the gate reports the document held open it is not taken, however long that lasts; within a
// second of release it is found.
TEST_F(InputScannerTest, AFileStillBeingWrittenIsTakenOnceTheWriterIsDone) {
    start();
    const std::string document = drop("order.xml");
    inputFiles_.heldOpen.insert(document);
    loop_.advance(3000);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
    inputFiles_.heldOpen.clear();
    loop_.advance(1000);
    EXPECT_EQ(scanner().InputXmlFile(), document);
}

// The home folder and its own subfolders are refused even when set explicitly as the input path
// and the input is reactivated; each document left there is kept.
TEST_F(InputScannerTest, TheProgramFolderAndItsOwnFoldersAreNeverScanned) {
    configure(0, "DioptrixQrx", "1", true);
    channels_->start();
    for (const char* own : {"", "Unsent/", "Unsent/Refused/", "Unread/", "Orders/Failed/"}) {
        SCOPED_TRACE(own);
        std::filesystem::create_directories(home_.file(own));
        writeFile(home_.file(std::string(own) + "order.xml"), "<kept/>");
        record(0).setInputFilePath(home_.file(own));
        channel(0).ActivateXMLInput(true);
        loop_.advance(3000);
        EXPECT_TRUE(fileExists(home_.file(std::string(own) + "order.xml")));
    }
    EXPECT_THAT(inputSteps(0).loaded, IsEmpty());
}

// One document lies in a shared inbox, and three channels may not poll for different reasons. None
// of them ever polls, and the document is still there after five seconds.
TEST_F(InputScannerTest, ChannelsThatMayNotPollNeverDo) {
    drop("order.xml");
    configure(0, "DioptrixQrx", "1", false); // inactive
    record(0).setInputFilePath(inbox_);
    configure(1, "NV-310", "2", true); // not input-capable
    record(1).setInputFilePath(inbox_);
    configure(2, "Visiquant", "3", true); // no input folder
    channels_->start();
    loop_.advance(5000);
    for (int index = 0; index < 3; ++index) {
        EXPECT_FALSE(channel(index).scanner().polling()) << index;
        EXPECT_THAT(inputSteps(index).loaded, IsEmpty()) << index;
    }
    EXPECT_TRUE(fileExists(inbox_ + "order.xml"));
}

// Every way an order can fail to reach the instrument keeps it, with its
// reason, and the next order goes out.
struct Undelivered {
    const char* what;
    std::function<void(InputScannerTest&)> arrange;
    const char* reason;
};

class UndeliveredOrderTest : public InputScannerTest,
                             public ::testing::WithParamInterface<Undelivered> {};

TEST_P(UndeliveredOrderTest, IsKeptInOrdersFailedWithItsReasonAndTheNextOrderGoesOut) {
    start();
    writeFile(inbox_ + "order.xml", "<CalvetorData-XML>first</CalvetorData-XML>");
    GetParam().arrange(*this);
    // For the no-response case, the send at 1300 ms plus 20 ticks of 100 ms reaches 3300, inside
    // the 3500 ms advanced.
    loop_.advance(3500); // found, loaded, translated, sent, 20 ticks without a response
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
    EXPECT_FALSE(fileExists(inbox_ + "order.xml"));
    EXPECT_EQ(readFile(failed("order.xml")), "<CalvetorData-XML>first</CalvetorData-XML>");
    // The reason file sits beside the kept copy and has the document's name with .reason in place
    // of .xml.
    EXPECT_THAT(readFile(failed("order.reason")), HasSubstr(GetParam().reason));
    EXPECT_THAT(readFile(failed("order.reason")), HasSubstr("Document: " + inbox_ + "order.xml"));
    EXPECT_THAT(errorLog(), HasSubstr("was not delivered; it is kept as " + failed("order.xml")));
    EXPECT_THAT(messages_.orders, IsEmpty()); // its patient is not the instrument's

    // Loading, translation and writing are restored, so the next document must go through: exactly
    // one more transmission and one handed-over patient.
    inputSteps(0).loads = inputSteps(0).translates = true;
    ports_[0].onWrite = nullptr;
    const std::size_t before = sent().size();
    const std::string next = drop("next.xml");
    answerUntilLoaded(2);
    EXPECT_EQ(sent().size(), before + 1);
    EXPECT_EQ(messages_.orders.size(), 1u);
    EXPECT_FALSE(fileExists(next));
    EXPECT_TRUE(scanner().polling());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UndeliveredOrderTest,
    ::testing::Values(
        Undelivered{"LoadFails", [](InputScannerTest& test) { test.inputSteps(0).loads = false; },
                    "XML Document failed to load."},
        Undelivered{"TranslationFails",
                    [](InputScannerTest& test) { test.inputSteps(0).translates = false; },
                    "XML Document failed to load."},
        Undelivered{"TransmitQueueFull",
                    [](InputScannerTest& test) {
                        // Every write to the port throws the transmit-buffer-full error, so the
                        // transmission itself fails.
                        test.ports_[0].onWrite = [](std::string_view) {
                            throw Error(codes::kTransmitBufferFull, kProgramSource,
                                        "Transmit buffer full");
                        };
                    },
                    "Error Num=1010  Transmit buffer full"},
        Undelivered{"NoResponse", [](InputScannerTest&) {},
                    "Device 'DioptrixQrx' Response Timeout"}),
    [](const auto& info) { return std::string(info.param.what); });

// Transmitted at 1300 ms, the order times out after 20 ticks. At 1900 ms after the send nothing
// has happened. At 2000 ms one message is shown, the port's pending output is discarded once, the
// response wait ends and the order is kept as failed.
TEST_F(InputScannerTest, AResponseTimeoutDiscardsThePortsPendingOutput) {
    start();
    drop("order.xml");
    loop_.advance(1300); // transmitted
    ASSERT_EQ(scanner().InputScanState(), InputScanner::AwaitingResponse);
    loop_.advance(1900);
    EXPECT_THAT(prompt_.shown, IsEmpty());
    EXPECT_EQ(ports_[0].outputDiscards, 0);
    loop_.advance(100);
    EXPECT_THAT(shownTexts(), ElementsAre("tmrInputScan_Timer(0) Device 'DioptrixQrx' Response "
                                          "Timeout\r\n\r\n\r\nPlease contact your Calvetor "
                                          "Service representative."));
    EXPECT_EQ(ports_[0].outputDiscards, 1);
    EXPECT_FALSE(channel(0).receiveState().AwaitingResponseChar);
    EXPECT_TRUE(fileExists(failed("order.xml")));
    // The instrument takes output again: nothing more is sent.
    ports_[0].receive(ACK);
    loop_.advance(5000);
    EXPECT_EQ(sent().size(), 1u);
}

// A writer of another user pausing mid-document: neither a lease nor /proc
// shows it, one of the two runs as nobody.
struct Users {
    const char* what;
    bool writerIsNobody;
    bool programIsNobody;
};

class WriterOfAnotherUserTest : public InputScannerTest,
                                public ::testing::WithParamInterface<Users> {};

// Needs root to run as two users. Both folders are opened to everyone so either side can use them,
// the receive-data log is turned off, and the gate is told to ask the system.
TEST_P(WriterOfAnotherUserTest, PausingSixSecondsMidDocumentIsWaitedFor) {
    if (!runningAsRoot()) GTEST_SKIP() << "writing and scanning as two users needs root";
    ASSERT_EQ(::chmod(home_.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(inbox_.c_str(), 0777), 0);
    reporter_.setWriteReceiveDataLog(false);
    inputFiles_.askTheSystem = true;
    start();
    const std::string order = inbox_ + "order.xml";
    const std::string first = "<CalvetorData-XML><Header>", rest = "</Header></CalvetorData-XML>";
    ProgramActivity inbox; // wakes the test when the writer's bytes land
    inbox.watch(inbox_);
    WriterProcess writer(order, GetParam().writerIsNobody);
    std::optional<ActingAsNobody> program;
    if (GetParam().programIsNobody) program.emplace();

    writer.write(first);
    // Waits until exactly the first part is on disk, so the six-second pause starts from a
    // half-written document.
    ASSERT_TRUE(inbox.until([&] {
        struct stat status {};
        return ::stat(order.c_str(), &status) == 0 &&
               static_cast<std::size_t>(status.st_size) == first.size();
    }));
    // Six seconds of the fake clock pass without the rest: nothing is loaded and the scan stays
    // Idle.
    loop_.advance(6000);
    EXPECT_THAT(inputSteps(0).loaded, IsEmpty());
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);

    writer.write(rest);
    writer.finish();
    answerUntilLoaded(1);
    // The document is loaded once and whole, never as its first half alone, and is neither kept as
    // failed nor left behind.
    EXPECT_THAT(inputSteps(0).loadedBytes, ElementsAre(first + rest));
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_FALSE(fileExists(order));
    EXPECT_FALSE(fileExists(failed("order.xml")));
}

INSTANTIATE_TEST_SUITE_P(Cases, WriterOfAnotherUserTest,
                         ::testing::Values(Users{"WriterNobody", true, false},
                                           Users{"ProgramNobody", false, true}),
                         [](const auto& info) { return std::string(info.param.what); });

// Where inotify sees no writers (a network share), a document is taken once
// it has not changed for the settle time.
TEST_F(InputScannerTest, WithoutAWatchADocumentIsTakenOnceUnchangedForTheSettleTime) {
    // Without folder watches, the rewrite at 1000 ms restarts the wait. Two seconds later the
    // document is still not taken, but three seconds after the rewrite it is found.
    services_.watchInputFolders = false;
    start();
    const std::string order = drop("order.xml");
    loop_.advance(1000);
    writeFile(order, "<CalvetorData-XML>longer</CalvetorData-XML>");
    loop_.advance(2000);
    EXPECT_THAT(inputSteps(0).loaded, IsEmpty());
    loop_.advance(1000);
    EXPECT_EQ(scanner().InputXmlFile(), order);
}

// The first load fails, and during it the document is rewritten. That change makes the scanner
// take the document again rather than keep it as failed: it loads the new content, sends once and
// deletes it.
TEST_F(InputScannerTest, ADocumentRewrittenWhileInHandIsTakenAgainNotFailed) {
    start();
    const std::string order = drop("order.xml");
    inputSteps(0).loads = false; // half of it was read
    inputSteps(0).duringLoad = [&] {
        writeFile(order, "<CalvetorData-XML>complete</CalvetorData-XML>");
        inputSteps(0).duringLoad = nullptr;
    };
    answerUntilLoaded(1);
    inputSteps(0).loads = true;
    answerUntilLoaded(2);
    EXPECT_THAT(
        inputSteps(0).loadedBytes,
        ElementsAre("<CalvetorData-XML/>", "<CalvetorData-XML>complete</CalvetorData-XML>"));
    EXPECT_FALSE(fileExists(failed("order.xml")));
    EXPECT_FALSE(fileExists(order));
    EXPECT_EQ(sent().size(), 1u);
}

// The document is seen while still held open, then replaced by a symbolic link to a file outside
// the inbox. The link is never loaded, sent or removed, and the target stays. Exactly one error
// entry names the link, and none of the target's content reaches the log.
TEST_F(InputScannerTest, ASymbolicLinkSwappedInIsNeitherFollowedNorSentAndReportedOnce) {
    TempFolder outside;
    const std::string secret = outside.file("secret.xml");
    writeFile(secret, "<CalvetorData-XML>first line of a file outside</CalvetorData-XML>\n");
    start();
    const std::string order = drop("order.xml");
    inputFiles_.heldOpen.insert(order);
    loop_.advance(1000); // seen, still held by its writer
    std::filesystem::remove(order);
    std::filesystem::create_symlink(secret, order);
    inputFiles_.heldOpen.clear();
    loop_.advance(5000);
    EXPECT_THAT(inputSteps(0).loaded, IsEmpty());
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_EQ(errorEntries(), 1u);
    EXPECT_THAT(errorLog(), HasSubstr(order + " (a symbolic link; it is not followed)"));
    EXPECT_THAT(errorLog(), Not(HasSubstr("first line")));
    EXPECT_TRUE(std::filesystem::is_symlink(order));
    EXPECT_TRUE(fileExists(secret));
}

// The inbox is locked after the document is written, so the order cannot be deleted: it is sent
// once, reported once and never picked up again. A second document dropped during a brief unlock
// is treated the same way, and polling goes on.
TEST_F(InputScannerTest, AReadOnlyInputFolderSendsEachOrderOnceAndGoesOn) {
    start();
    LockedFolder inbox(inbox_);
    const std::string first = drop("first.xml");
    if (!inbox.set(true)) GTEST_SKIP() << "the file system cannot lock " << inbox_;
    answerUntilLoaded(1);
    loop_.advance(5000);
    EXPECT_EQ(sent().size(), 1u);
    EXPECT_TRUE(fileExists(first));
    EXPECT_EQ(errorEntries(), 1u);
    EXPECT_THAT(errorLog(), HasSubstr("the order was sent, and is not sent again"));

    ASSERT_TRUE(inbox.set(false));
    const std::string second = drop("second.xml");
    ASSERT_TRUE(inbox.set(true));
    answerUntilLoaded(2);
    loop_.advance(5000);
    EXPECT_THAT(inputSteps(0).loaded, ElementsAre(first, second));
    EXPECT_EQ(sent().size(), 2u);
    EXPECT_EQ(errorEntries(), 2u);
    EXPECT_TRUE(scanner().polling());
}

// A load that fails in a locked folder: the document is copied to Orders/Failed, stays where it
// was, and is loaded only once in six seconds.
TEST_F(InputScannerTest, AFailedOrderInAReadOnlyFolderIsCopiedAndNotRetried) {
    start();
    LockedFolder inbox(inbox_);
    const std::string order = drop("order.xml");
    if (!inbox.set(true)) GTEST_SKIP() << "the file system cannot lock " << inbox_;
    inputSteps(0).loads = false;
    loop_.advance(6000);
    EXPECT_EQ(inputSteps(0).loaded.size(), 1u);
    EXPECT_TRUE(fileExists(order));
    EXPECT_EQ(readFile(failed("order.xml")), "<CalvetorData-XML/>");
    EXPECT_THAT(errorLog(), HasSubstr("stays in the input folder, not taken again"));
}

// The document's permissions are cleared and the scan runs as nobody for five seconds: the denial
// is logged once, nothing is loaded and the file stays.
TEST_F(InputScannerTest, ADocumentThisUserMayNotReadIsReportedOnceAndLeftAlone) {
    if (!runningAsRoot()) GTEST_SKIP() << "acting as another user needs root";
    ASSERT_EQ(::chmod(home_.path().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(inbox_.c_str(), 0777), 0);
    reporter_.setWriteReceiveDataLog(false);
    start();
    const std::string order = drop("order.xml");
    ASSERT_EQ(::chmod(order.c_str(), 0), 0);
    {
        ActingAsNobody program;
        loop_.advance(5000);
    }
    EXPECT_THAT(inputSteps(0).loaded, IsEmpty());
    EXPECT_EQ(errorEntries(), 1u);
    EXPECT_THAT(errorLog(), HasSubstr(order + " (Permission denied)"));
    EXPECT_TRUE(fileExists(order));
}

// Fifty names shuffled with a fixed seed get modification times one second apart in drop order,
// which differs from name order. The last two share a time and are expected in path order, so only
// they are sorted.
TEST_F(InputScannerTest, TheOldestDocumentGoesFirstWhateverItsName) {
    start();
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i)
        names.push_back("order-" + std::to_string(i) + ".xml");
    std::shuffle(names.begin(), names.end(), std::mt19937(20));
    // Written in this order, one second apart; the last two at once.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string path = drop(names[i]);
        // min(i, 48) gives i = 48 and i = 49 the same second, 1'700'000'048.
        const timespec written{static_cast<time_t>(1'700'000'000 + std::min<std::size_t>(i, 48)),
                               0};
        const timespec times[2] = {written, written};
        ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        expected.push_back(path);
    }
    std::sort(expected.end() - 2, expected.end());
    answerUntilLoaded(50);
    EXPECT_EQ(inputSteps(0).loaded, expected);
}

// A line break in a name is written as <0x0A> or <0x0D>, so a name cannot start a line of its own
// in the trace or the error log.
TEST_F(InputScannerTest, ANameWithLineBreaksStaysOnOneLogLine) {
    start();
    const std::string sentOrder = drop("order\n12:00:00  Error in: forged.xml");
    answerUntilLoaded(1);
    // The second document fails to load, so its name reaches the error log as well as the trace.
    inputSteps(0).loads = false;
    drop("failed\r\nforged.xml");
    answerUntilLoaded(2);
    const std::string trace = readFile(paths_.traceLog());
    EXPECT_THAT(trace, HasSubstr("Found XML file: " + inbox_ +
                                 "order<0x0A>12:00:00  Error in: forged.xml"));
    EXPECT_THAT(errorLog(), HasSubstr(inbox_ + "failed<0x0D><0x0A>forged.xml was not delivered"));
    for (const std::string& log : {trace, errorLog()}) {
        EXPECT_THAT(log, Not(HasSubstr("\n12:00:00")));
        EXPECT_THAT(log, Not(HasSubstr("\nforged")));
    }
}

} // namespace
} // namespace calvetor::capture
