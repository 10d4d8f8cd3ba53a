/*
 * Turns the status file that a running capture program keeps in its folder into text for
 * `--status`, and picks the verdict. `PrintStatus` reads the file with a size cap and parses it as
 * JSON. It then checks through `processRuns` that the pid it names is alive and still a capture
 * program; otherwise the folder counts as not running. Each channel is printed, and any reason for
 * attention raises the verdict, which never falls back to healthy.
 */
#include "status_report.hpp"

#include "app/files.hpp"
#include "program/program_status.hpp"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <csignal>

namespace calvetor::capture {
namespace {

// Status files are small; anything larger is not ours.
constexpr std::size_t kLargestStatusFile = 1 << 20;

// Absent or non-string values print as empty text.
std::string text(const QJsonValue& value) {
    return value.toString().toStdString();
}

bool processRuns(qint64 pid) {
    // A missing pid reads as 0 and so counts as not running.
    if (pid <= 0) return false;
    // Signal 0 only tests whether the process exists; `EPERM` means it exists under another user,
    // so it still counts.
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // A number taken over by another program since is no capture program.
    const std::optional<std::string> command =
        readWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
    // When the command line cannot be read, the pid is taken as running; otherwise its command
    // line must contain that text.
    return !command || command->find("alvetor") != std::string::npos;
}

long minutesBetween(const LocalDateTime& earlier, const LocalDateTime& later) {
    // Integer division truncates: 599 seconds give 9 minutes, so with a limit of 10 a wait counts
    // only from a full 600 seconds.
    return static_cast<long>((calendarSeconds(later) - calendarSeconds(earlier)) / 60);
}

} // namespace

StatusVerdict PrintStatus(const std::string& programFolder, const LocalDateTime& now,
                          std::ostream& out) {
    const std::string path = programFolder + kStatusFileName;
    const std::optional<std::string> content = readWholeFile(path, nullptr, kLargestStatusFile);
    // A file that cannot be read, or text that is not a JSON object, gives an empty object and so
    // the not-running answer.
    const QJsonObject status =
        content ? QJsonDocument::fromJson(QByteArray::fromStdString(*content)).object()
                : QJsonObject();
    if (status.isEmpty() || !processRuns(status.value("pid").toInteger())) {
        out << "No capture program runs for " << programFolder << "\n";
        return kStatusNotRunning;
    }
    out << "Calvetor Capture " << text(status.value("version")) << ", process "
        << status.value("pid").toInteger() << ", started " << text(status.value("started"))
        << ", status of " << text(status.value("updated")) << "\n";

    StatusVerdict verdict = kStatusHealthy;
    for (const QJsonValue& item : status.value("channels").toArray()) {
        const QJsonObject channel = item.toObject();
        const bool active = channel.value("active").toBool();
        out << "Device " << channel.value("device").toInt() << " " << text(channel.value("model"))
            << (active ? "" : " (not active)") << ": " << text(channel.value("port")) << "\n";
        // A disconnected channel matters only when it is active; the waiting-time and patient
        // checks below apply to every channel.
        if (active && !channel.value("connected").toBool()) verdict = kStatusAttention;
        const QJsonObject last = channel.value("lastDocument").toObject();
        if (!last.isEmpty())
            out << "  last document " << text(last.value("time")) << " " << text(last.value("name"))
                << " to " << text(last.value("destination")) << "\n";
        out << "  documents today " << channel.value("documentsToday").toInt() << ", waiting "
            << channel.value("waiting").toInt();
        // An absent or unparsable oldest-waiting time prints nothing and cannot raise the verdict.
        const std::optional<LocalDateTime> oldest =
            parseIsoDateTime(text(channel.value("oldestWaiting")));
        if (oldest) {
            out << " (the oldest since " << isoDateTimeText(*oldest) << ")";
            if (minutesBetween(*oldest, now) >= kLongestWaitMinutes) verdict = kStatusAttention;
        }
        out << "\n";
        const int objects = channel.value("dicomSetsWaiting").toInt();
        const int awaitingPatient = channel.value("dicomSetsAwaitingPatient").toInt();
        if (objects > 0 || awaitingPatient > 0)
            out << "  DICOM object sets waiting " << objects << ", waiting for a patient "
                << awaitingPatient << "\n";
        // Objects without their patient need someone to choose it.
        if (awaitingPatient > 0) verdict = kStatusAttention;
        const QJsonObject error = channel.value("lastError").toObject();
        if (!error.isEmpty())
            out << "  last delivery error " << text(error.value("time")) << ": "
                << text(error.value("text")) << "\n";
    }
    return verdict;
}

} // namespace calvetor::capture
