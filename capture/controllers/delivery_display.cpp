/*
 * Turns a channel's delivery status into its panel's status lines, and the status of all channels
 * into the tray's warning and tooltip. DeliveryLines builds its lines in a fixed order: the last
 * document first, then today's count, then any waiting counts, then the last error. TrayStateOf
 * adds one tooltip line for each active channel that has a problem. Both share the time and count
 * helpers, and both depend on the caller's "now", so the same status reads differently once the
 * day changes.
 */
#include "delivery_display.hpp"

#include <cstdio>

namespace calvetor::capture {
namespace {

// A time on the same day as now shows as "09:15:02"; any other shows date and minutes, as
// "2026-12-13 09:15". snprintf truncates rather than writing past the buffer if a field is out of
// its usual range.
std::string timeText(const LocalDateTime& time, const LocalDateTime& now) {
    char text[40];
    if (sameDay(time, now))
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", time.hour, time.minute, time.second);
    else
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", time.year, time.month,
                      time.day, time.hour, time.minute);
    return text;
}

// A folder's destination ends in '/'; anything else is a service.
bool isFolder(const std::string& destination) {
    // An empty destination counts as a service.
    return !destination.empty() && destination.back() == '/';
}

StatusLine lastDocumentLine(const ChannelStatus& channel, const LocalDateTime& now) {
    // With no last document, the line has no tip.
    if (!channel.lastDocument) return {"No document yet", "", false};
    const ChannelStatus::Document& last = *channel.lastDocument;
    const std::string when = timeText(last.time, now);
    // For a folder the tip is the full path: destination "out/" and name "a.xml" give the tip
    // "out/a.xml". For a service the tip is the destination only, and the line gives the name the
    // document was uploaded as.
    if (isFolder(last.destination))
        return {"Last: " + when + "  " + last.name, last.destination + last.name, false};
    return {"Last: " + when + "  uploaded as " + last.name, last.destination, false};
}

std::string documentsText(int count) {
    // 1 gives "1 document"; 0 or 2 give "0 documents" or "2 documents".
    return std::to_string(count) + (count == 1 ? " document" : " documents");
}

std::string objectSetsText(int count) {
    return std::to_string(count) + (count == 1 ? " DICOM object set" : " DICOM object sets");
}

} // namespace

std::vector<StatusLine> DeliveryLines(const ChannelStatus& channel, const LocalDateTime& now) {
    std::vector<StatusLine> lines{lastDocumentLine(channel, now)};
    // The count belongs to the day in channel.today. Once now falls on another day, it shows as 0
    // instead of the previous day's figure.
    const int today = sameDay(channel.today, now) ? channel.documentsToday : 0;
    lines.push_back({"Today: " + documentsText(today), "", false});
    // Each waiting line appears only for a positive count and is always an alert line.
    if (channel.waiting > 0) {
        std::string text = documentsText(channel.waiting) + " waiting in Unsent/";
        if (channel.oldestWaiting) text += " since " + timeText(*channel.oldestWaiting, now);
        lines.push_back({text, "Sent again by themselves once the destination answers", true});
    }
    if (channel.objectsWaiting > 0)
        lines.push_back({objectSetsText(channel.objectsWaiting) + " waiting for the archive",
                         "Sent again by themselves once the archive answers", true});
    if (channel.awaitingPatient > 0)
        lines.push_back({objectSetsText(channel.awaitingPatient) + " waiting for a patient",
                         "Choose the patient with the Patient button; they are sent then", true});
    if (channel.lastError) {
        const std::string text =
            timeText(channel.lastError->time, now) + "  Not delivered: " + channel.lastError->text;
        // The error text is also the tip, because a long message may not fit on the line.
        lines.push_back({text, text, true});
    }
    return lines;
}

TrayState TrayStateOf(const std::array<ChannelStatus, kChannelCount>& channels,
                      const std::string& title) {
    // The tooltip starts as the title alone, and each problem channel adds a line that begins with
    // a newline and numbers the channel from 1 (index 0 is "Device 1").
    TrayState tray{false, title};
    for (std::size_t index = 0; index < channels.size(); ++index) {
        const ChannelStatus& channel = channels.at(index);
        if (!channel.active) continue;
        std::string problem;
        // A disconnected channel reports its port text, or "not connected" when there is none.
        // With port "P" and two documents waiting, the problem reads "P, 2 documents waiting".
        // Object sets waiting for the archive do not raise the tray warning.
        if (!channel.connected) problem = channel.port.empty() ? "not connected" : channel.port;
        if (channel.waiting > 0)
            problem += (problem.empty() ? "" : ", ") + documentsText(channel.waiting) + " waiting";
        if (channel.awaitingPatient > 0)
            problem += (problem.empty() ? "" : ", ") + objectSetsText(channel.awaitingPatient) +
                       " waiting for a patient";
        if (problem.empty()) continue;
        tray.warning = true;
        tray.tooltip +=
            "\nDevice " + std::to_string(index + 1) + " (" + channel.model + "): " + problem;
    }
    return tray;
}

} // namespace calvetor::capture
