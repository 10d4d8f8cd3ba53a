// A channel record's input documents, through the adapter clsCommParams
// forwards to.
#include "emrinput/channel_input_document.hpp"
#include "emrinput/input_document.hpp"
#include "settings/comm_params.hpp"

#include "emr_document_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testing;

class ChannelInputDocumentTest : public InputDocumentTest {
  protected:
    // Loads the parser library from the build output and hands it to each record below.
    ChannelInputDocumentTest() : library_(CALVETOR_BIN_DIR "/libCalvetorData.so") {}
    ParserLibrary library_;
};

TEST_F(ChannelInputDocumentTest, TheRecordsModelAndParserTranslateIntoItsMsgToDevice) {
    clsCommParams record(ini_, reporter_, library_);
    ASSERT_TRUE(record.IsValid());
    // The Optavist500 model's command begins with COMP500 after STX, as checked next.
    record.setDeviceName("Optavist500");
    ChannelInputDocument input(record, equipment_, reporter_, clock_);

    XmlNode document = StandardDocument();
    document.set("Header/Model", "AutoPhorMS");
    ASSERT_TRUE(input.LoadInputXMLFile(write(document.xml())));
    ASSERT_TRUE(input.ProcessInputXMLFile());
    EXPECT_THAT(record.MsgToDevice(), StartsWith("\x02"
                                                 "COMP500\r\n"));
    EXPECT_THAT(record.MsgToDevice(), HasSubstr("BOTH\r\nHSA    :     12\r\n"));

    // Renaming the device and processing again, without reloading the document, produces the other
    // model's command format.
    record.setDeviceName("Visiquant");
    ASSERT_TRUE(input.ProcessInputXMLFile());
    EXPECT_THAT(record.MsgToDevice(), StartsWith("* Calvetor Visiquant   12345 2025/03/04\r\n"));
    EXPECT_TRUE(prompt_.shown.empty());
}

TEST_F(ChannelInputDocumentTest, ARecordWithoutItsParserReportsTheLoad) {
    // Points at a library file that does not exist in the temporary folder, so the record is
    // invalid.
    ParserLibrary missing(folder_.file("libCalvetorData.so"));
    clsCommParams record(ini_, reporter_, missing);
    ASSERT_FALSE(record.IsValid());
    record.setDeviceName("DioptrixQrx");
    // Clears what the invalid record showed, so the check below counts only the load's report.
    prompt_.shown.clear();
    ChannelInputDocument input(record, equipment_, reporter_, clock_);
    EXPECT_FALSE(input.LoadInputXMLFile(write(StandardDocument().xml())));
    // The load reports number 91, naming step 2 of LoadInputXMLFile and the device.
    EXPECT_THAT(prompt_.shown, ElementsAre(AllOf(StartsWith("Error Num=91\r\n"),
                                                 HasSubstr("LoadInputXMLFile(DioptrixQrx) x=2"))));
}

} // namespace
} // namespace calvetor::capture
