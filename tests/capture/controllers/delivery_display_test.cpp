// What a panel and the tray show of where the documents went.
#include "controllers/delivery_display.hpp"

#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

// A fixed "now" keeps the same-day test deterministic: kMorning falls on that day and kYesterday
// on the day before.
const LocalDateTime kNow{2026, 3, 9, 15, 0, 0};
const LocalDateTime kMorning{2026, 3, 9, 9, 5, 7};
const LocalDateTime kYesterday{2026, 3, 8, 17, 45, 0};

// A channel whose last document arrived this morning, with a count of 3 dated today; the
// destination is stored as given, folder or URL.
ChannelStatus withDocument(const std::string& destination, const std::string& name) {
    ChannelStatus channel;
    channel.lastDocument = ChannelStatus::Document{kMorning, name, destination};
    channel.today = kMorning;
    channel.documentsToday = 3;
    return channel;
}

// A line that is not an alert, with an optional tooltip.
StatusLine plain(const std::string& text, const std::string& tip = "") {
    return {text, tip, false};
}

TEST(DeliveryLinesTest, ShowTheLastDocumentAndTheCountOfToday) {
    struct Case {
        const char* what;
        ChannelStatus channel;
        std::vector<StatusLine> lines;
    };
    // Both the document time and the day of the count move back, so the count of 3 belongs to a
    // past day.
    ChannelStatus yesterday = withDocument("/srv/emr/", "LM.xml");
    yesterday.lastDocument->time = kYesterday;
    yesterday.today = kYesterday;
    // A destination ending in "/" is a folder: its tip joins folder and file name. A URL gets
    // "uploaded as" and a tip with the URL only. Same-day times show as HH:MM:SS, older ones as
    // date and HH:MM.
    const std::vector<Case> cases{
        {"nothing yet", ChannelStatus{}, {plain("No document yet"), plain("Today: 0 documents")}},
        {"a file",
         withDocument("/srv/emr/", "CalvetorCaptureData.xml"),
         {plain("Last: 09:05:07  CalvetorCaptureData.xml", "/srv/emr/CalvetorCaptureData.xml"),
          plain("Today: 3 documents")}},
        {"an upload",
         withDocument("https://emr.example/upload", "LENS-4_20260309.xml"),
         {plain("Last: 09:05:07  uploaded as LENS-4_20260309.xml", "https://emr.example/upload"),
          plain("Today: 3 documents")}},
        // Yesterday's count is not today's, though no write has reset it.
        {"yesterday",
         yesterday,
         {plain("Last: 2026-03-08 17:45  LM.xml", "/srv/emr/LM.xml"), plain("Today: 0 documents")}},
    };
    // DeliveryLines takes "now" as an argument, so the day is decided by the caller's clock and
    // not read inside.
    for (const Case& c : cases)
        EXPECT_EQ(DeliveryLines(c.channel, kNow), c.lines) << c.what;
}

TEST(DeliveryLinesTest, WaitingDocumentsAndTheLastErrorAreAlerts) {
    ChannelStatus channel = withDocument("/srv/emr/", "LM.xml");
    channel.waiting = 1;
    channel.oldestWaiting = kYesterday;
    channel.lastError = ChannelStatus::Failure{kMorning, "Response Timeout"};
    channel.objectsWaiting = 1;
    channel.awaitingPatient = 3;
    // One waiting document, waiting object sets, sets without a patient and a last error each add
    // one line after the two usual ones, in that order.
    const std::vector<StatusLine> lines = DeliveryLines(channel, kNow);
    // ASSERT stops the test before the indexing below could read past a shorter result.
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[2].text, "1 document waiting in Unsent/ since 2026-03-08 17:45");
    EXPECT_EQ(lines[3].text, "1 DICOM object set waiting for the archive");
    EXPECT_EQ(lines[4].text, "3 DICOM object sets waiting for a patient");
    EXPECT_EQ(lines[5].text, "09:05:07  Not delivered: Response Timeout");
    // Every line from index 2 on is an alert, while the last-document line stays plain.
    for (std::size_t line = 2; line < lines.size(); ++line)
        EXPECT_TRUE(lines[line].alert) << line;
    EXPECT_FALSE(lines[0].alert);
}

TEST(TrayStateTest, WarnsAndNamesActiveChannelsNotConnectedOrWithDocumentsWaiting) {
    std::array<ChannelStatus, kChannelCount> channels{};
    for (ChannelStatus& channel : channels) {
        channel.model = "NV-310";
        channel.port = "Connected: COM1";
        channel.connected = channel.active = true;
    }
    // All active and connected with nothing waiting gives no warning, and the tip is the title
    // alone.
    EXPECT_EQ(TrayStateOf(channels, "Calvetor Capture"), (TrayState{false, "Calvetor Capture"}));

    channels[1].connected = false;
    channels[1].port = "Port NOT Found";
    channels[2].waiting = 2;
    channels[3].active = false; // an inactive channel is never a warning
    channels[3].connected = false;
    channels[3].waiting = 5;
    channels[0].awaitingPatient = 1;
    // Warned channels are listed in channel order as "Device n (model)", n being the index plus
    // one; a disconnected channel shows its port text, and channel 3 is left out because it is
    // inactive.
    EXPECT_EQ(TrayStateOf(channels, "Calvetor Capture"),
              (TrayState{true, "Calvetor Capture"
                               "\nDevice 1 (NV-310): 1 DICOM object set waiting for a patient"
                               "\nDevice 2 (NV-310): Port NOT Found"
                               "\nDevice 3 (NV-310): 2 documents waiting"}));
}

} // namespace
} // namespace calvetor::capture
