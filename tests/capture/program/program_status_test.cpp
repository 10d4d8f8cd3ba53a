// The status file: what it says of each channel, that a text from outside
// cannot change its structure, and that it is written at most once a second.
#include "program/program_status.hpp"

#include "channels/device_channel.hpp"

#include "support/channel_fakes.hpp"
#include "support/test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture::testing {
namespace {

using ::testing::HasSubstr;

// The status is started in the constructor. Its settings view makes index 0 an NV-310 and the
// others TQ-410s, with only indices 0 and 1 active.
class ProgramStatusTest : public ::testing::Test {
  protected:
    ProgramStatusTest() { status_.start(); }
    // Reads the status file after flush; the once-a-second limit still holds, as the third test
    // shows.
    std::string fileNow() {
        status_.flush();
        return readFile(home_.file(kStatusFileName));
    }

    TempFolder home_;
    FakeEventLoop loop_;
    RecordingChannelView view_;
    FixedClock clock_{{2024, 1, 31, 14, 25, 7}};
    ProgramStatus status_{
        loop_, view_, clock_, home_.path(), [](int index) {
            return ChannelSettingsView{index == 0 ? "NV-310" : "TQ-410", index < 2};
        }};
};

TEST_F(ProgramStatusTest, AnErrorStaysUntilTheNextSuccessAndWaitingDocumentsAreCounted) {
    const LocalDateTime at{2024, 1, 31, 14, 26, 0};
    status_.showPortState(0, *PortStateLabelOf(port_states::kConnected, "/dev/ttyUSB0"));
    // The first argument is a 1-based device number, while channel() takes a 0-based index. A
    // failure with a kept path counts one waiting document; the next one, with an empty path, adds
    // none but replaces the last error.
    status_.notDelivered(1, at, "Can not find output path /srv/out/", "/home/Unsent/a.xml");
    status_.notDelivered(1, at, "Still not delivered", "");
    EXPECT_EQ(status_.channel(0).waiting, 1);
    ASSERT_TRUE(status_.channel(0).lastError);
    EXPECT_EQ(status_.channel(0).lastError->text, "Still not delivered");

    status_.delivered(1, at, "NV-310_20240131142600.xml", "/srv/out/", true);
    EXPECT_FALSE(status_.channel(0).lastError);
    EXPECT_EQ(status_.channel(0).waiting, 0);
    EXPECT_FALSE(status_.channel(0).oldestWaiting);
    EXPECT_EQ(status_.channel(0).documentsToday, 1);
    EXPECT_TRUE(status_.channel(0).connected);
    EXPECT_EQ(view_.lastLabel(0)->text, "Connected: /dev/ttyUSB0"); // shown as well

    // Each entry is a device and a time. The list replaces the counts: device 2 gets two documents
    // with 09:00 as the oldest, and device 1, which is absent, drops to zero.
    status_.waiting({{2, at}, {2, {2024, 1, 31, 9, 0, 0}}, {0, at}});
    EXPECT_EQ(status_.channel(1).waiting, 2);
    EXPECT_EQ(isoDateTimeText(status_.channel(1).oldestWaiting.value()), "2024-01-31T09:00:00");
    EXPECT_EQ(status_.channel(0).waiting, 0);

    // Kept DICOM objects are counted apart: those waiting for the archive
    // and those waiting for a patient; each look replaces the last.
    status_.keptObjects({{2, false}, {2, true}, {2, true}, {0, true}});
    EXPECT_EQ(status_.channel(1).objectsWaiting, 1);
    EXPECT_EQ(status_.channel(1).awaitingPatient, 2);
    EXPECT_THAT(status_.json(), HasSubstr("\"dicomSetsAwaitingPatient\": 2"));
    status_.keptObjects({});
    EXPECT_EQ(status_.channel(1).awaitingPatient, 0);
}

TEST_F(ProgramStatusTest, TextFromOutsideStaysInsideItsString) {
    // The name holds a quote, a backslash, CR, LF, a brace and the control byte 0x01.
    status_.delivered(2, clock_.now(), "a\"b\\c\r\n}\x01.xml", "/out/", false);
    loop_.advance(1000);
    const std::string json = status_.json();
    EXPECT_THAT(json, HasSubstr(R"("name": "a\"b\\c\u000d\u000a}\u0001.xml")"));
    EXPECT_THAT(json, HasSubstr(R"("model": "NV-310", "active": true)"));
    EXPECT_THAT(json, HasSubstr(R"("device": 4, "model": "TQ-410", "active": false)"));
}

TEST_F(ProgramStatusTest, IsWrittenAtOnceThenAtMostOnceASecondAndRemovedAtTheStop) {
    // The file is written as soon as the status starts, before any port is known.
    EXPECT_THAT(fileNow(), HasSubstr(R"("port": "")"));
    status_.showPortState(0, *PortStateLabelOf(port_states::kConnected, "/dev/ttyUSB0"));
    status_.showPortState(1, *PortStateLabelOf(4, "/dev/ttyS1"));
    status_.stop();
    EXPECT_FALSE(fileExists(home_.file(kStatusFileName)));
    status_.start();
    // The first change after a restart is written at once.
    status_.showPortState(0, *PortStateLabelOf(2, "/dev/ttyUSB0"));
    const std::string first = fileNow();
    status_.showPortState(1, *PortStateLabelOf(port_states::kConnected, "/dev/ttyS1"));
    EXPECT_EQ(fileNow(), first) << "a second change within the second waits";
    // After one second of fake time the held change is written.
    loop_.advance(1000);
    EXPECT_THAT(fileNow(), HasSubstr("Connected: /dev/ttyS1"));
    status_.stop();
}

} // namespace
} // namespace calvetor::capture::testing
