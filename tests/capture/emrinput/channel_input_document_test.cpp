// A channel's input documents: its record's model, its own parser.
#include "channels/channel_work.hpp"
#include "emrinput/channel_input_document.hpp"
#include "emrinput/input_document.hpp"
#include "settings/comm_params.hpp"

#include "support/emr_document_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace testing;

// Loads the parser library built with the project, so channels get their real input parsers.
class ChannelInputDocumentTest : public InputDocumentTest {
  protected:
    ChannelInputDocumentTest() : library_(CALVETOR_BIN_DIR "/libCalvetorData.so") {}
    ParserLibrary library_;
};

// The model comes from the record, not the document: an AutoPhorMS document on an Optavist500
// record gives the framed command with HSA. Renaming the record and processing again, without a
// new load, switches to the Visiquant text, so the record's device name is read at each
// ProcessInputXMLFile.
TEST_F(ChannelInputDocumentTest, TheRecordsModelAndTheChannelsParserTranslateIntoMsgToDevice) {
    ChannelWork work(library_, reporter_);
    ASSERT_TRUE(work.IsValid());
    clsCommParams record(ini_);
    record.setDeviceName("Optavist500");
    ChannelInputDocument input(record, work.inputParser(), equipment_, reporter_, clock_);

    XmlNode document = StandardDocument();
    document.set("Header/Model", "AutoPhorMS");
    ASSERT_TRUE(input.LoadInputXMLFile(write(document.xml())));
    ASSERT_TRUE(input.ProcessInputXMLFile());
    EXPECT_THAT(input.MsgToDevice(), StartsWith("\x02"
                                                "COMP500\r\n"));
    EXPECT_THAT(input.MsgToDevice(), HasSubstr("BOTH\r\nHSA    :     12\r\n"));

    record.setDeviceName("Visiquant");
    ASSERT_TRUE(input.ProcessInputXMLFile());
    // The Visiquant first line carries the patient id and the date of the test clock.
    EXPECT_THAT(input.MsgToDevice(), StartsWith("* Calvetor Visiquant   12345 2025/03/04\r\n"));
    EXPECT_TRUE(prompt_.shown.empty());
}

// A library that cannot be loaded leaves the work invalid, and the load then fails with one error
// 91 naming the record's model.
TEST_F(ChannelInputDocumentTest, AChannelWithoutItsParserReportsTheLoad) {
    ParserLibrary missing(home_.file("libCalvetorData.so"));
    ChannelWork work(missing, reporter_);
    ASSERT_FALSE(work.IsValid());
    clsCommParams record(ini_);
    record.setDeviceName("DioptrixQrx");
    // Cleared so only the load's own report is checked.
    prompt_.shown.clear();
    ChannelInputDocument input(record, work.inputParser(), equipment_, reporter_, clock_);
    EXPECT_FALSE(input.LoadInputXMLFile(write(StandardDocument().xml())));
    EXPECT_THAT(prompt_.shown, ElementsAre(AllOf(StartsWith("Error Num=91\r\n"),
                                                 HasSubstr("LoadInputXMLFile(DioptrixQrx) x=2"))));
}

} // namespace
} // namespace calvetor::capture
