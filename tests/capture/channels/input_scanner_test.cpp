// The input-folder scan: one document at a time, transmitted when the
// instrument is quiet, the response awaited, the document deleted.
#include "support/channel_test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using namespace testing;

const std::string STX = "\x02", ETX = "\x03", ACK = "\x06";

class InputScannerTest : public ChannelTest {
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
    std::string drop(const std::string& name) {
        writeFile(inbox_ + name, "<CalvetorData-XML/>");
        return inbox_ + name;
    }
    InputScanner& scanner() { return channel(0).scanner(); }
    const std::vector<std::string>& sent() { return ports_[0].written; }

    std::string inbox_ = home_.path() + "inbox/";
};

TEST_F(InputScannerTest, ADocumentGoesFromFoundToTransmittedAndIsDeletedOnTheResponse) {
    start();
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

    ports_[0].receive(ACK);
    loop_.advance(100);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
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

TEST_F(InputScannerTest, WithoutAResponseTheTimeoutIsReportedAfter20Ticks) {
    start();
    const std::string document = drop("order.xml");
    loop_.advance(1300); // transmitted
    ASSERT_EQ(scanner().InputScanState(), InputScanner::AwaitingResponse);
    loop_.advance(1900);
    EXPECT_THAT(prompt_.shown, IsEmpty());
    EXPECT_TRUE(fileExists(document));
    loop_.advance(100);
    EXPECT_THAT(shownTexts(), ElementsAre("tmrInputScan_Timer(0) Device 'DioptrixQrx' Response "
                                          "Timeout\r\n\r\n\r\nPlease contact your Calvetor "
                                          "Service representative."));
    EXPECT_FALSE(channel(0).receiveState().AwaitingResponseChar);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
    EXPECT_FALSE(fileExists(document));
    EXPECT_EQ(view_.windowShown, 1);
}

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

TEST_F(InputScannerTest, AFailedLoadOrTranslationDeletesTheDocument) {
    start();
    const std::string bad = drop("bad.xml");
    inputSteps(0).loads = false;
    loop_.advance(1100);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
    EXPECT_FALSE(fileExists(bad));

    const std::string untranslatable = drop("untranslatable.xml");
    inputSteps(0).loads = true;
    inputSteps(0).translates = false;
    loop_.advance(1200);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Idle);
    EXPECT_FALSE(fileExists(untranslatable));
    EXPECT_THAT(sent(), IsEmpty());
}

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

TEST_F(InputScannerTest, TheProgramFolderAndItsOwnFoldersAreNeverScanned) {
    configure(0, "DioptrixQrx", "1", true);
    channels_->start();
    for (const char* own : {"", "Unsent/", "Unsent/Refused/", "Unread/"}) {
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

TEST_F(InputScannerTest, ADocumentThatCannotBeDeletedStopsTheScanWithAReport) {
    start();
    const std::string document = drop("order.xml");
    inputSteps(0).loads = false;
    inputSteps(0).duringLoad = [&] { // something replaced it with a folder
        std::filesystem::remove(document);
        std::filesystem::create_directories(document + "/inside");
    };
    loop_.advance(1100);
    ASSERT_EQ(prompt_.shown.size(), 1u);
    EXPECT_THAT(prompt_.shown[0].text, HasSubstr("tmrInputScan_Timer(0) location = 14"));
    EXPECT_TRUE(scanner().InputScanBusy());
    EXPECT_FALSE(scanner().polling());
    loop_.advance(5000);
    EXPECT_EQ(inputSteps(0).loaded.size(), 1u);

    std::filesystem::remove_all(document);
    inputSteps(0).duringLoad = nullptr;
    drop("next.xml");
    channel(0).ActivateXMLInput(true);
    loop_.advance(1000);
    EXPECT_EQ(scanner().InputScanState(), InputScanner::Found);
}

} // namespace
} // namespace calvetor::capture
