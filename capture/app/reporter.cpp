/*
 * Turns a caught failure into a shown message and an error-log entry, and writes trace entries
 * while tracing is on. ReportError brings the window forward, optionally shows messageText, then
 * always passes the error on to LogError. Both log writers build an entry and pass it through
 * append, whose mutex keeps entries from concurrent threads apart. An exception inside these
 * noexcept methods ends in tellStandardError and never reaches the caller.
 */
#include "reporter.hpp"

#include "files.hpp"

#include <cstdio>

namespace calvetor::capture {
namespace {

constexpr const char* kServiceHint = "Please contact your Calvetor Service representative.";

std::string helpText(std::int32_t number) {
    std::string help;
    // The missing-output-folder code gets no help at all; any other code gets its help after two
    // line breaks, and the default case adds one more break of its own.
    if (number == codes::kOutputFolderMissing) {
        help = "";
    } else if (number == codes::kUnexpectedParseResponse) {
        help = std::string("Check CalvetorCapture settings and instrument settings.") + kLineBreak +
               "Otherwise, contact your Calvetor Service representative.";
    } else if (number >= codes::kInputDocumentNotLoaded &&
               number <= codes::kInputDocumentPrismInvalid) {
        help = "Check your EMR system settings or contact your EMR system support representative.";
    } else {
        help = std::string(kLineBreak) + kServiceHint;
    }
    return help.empty() ? help : kLineBreak + (kLineBreak + help);
}

// Negative numbers (COM failure codes) read best in hexadecimal.
std::string shownNumber(std::int32_t number) {
    if (number >= 0) return std::to_string(number);
    char text[16];
    // Shown as its 32-bit two's complement, so -1 appears as FFFFFFFF; eight digits and the
    // terminator fit in 16 bytes.
    std::snprintf(text, sizeof text, "%X", static_cast<std::uint32_t>(number));
    return text;
}

// The last resort of a report that cannot be shown or written, called in the
// catch block of that failure: its reason and what was lost go to standard
// error.
void tellStandardError(const char* failure, const std::string& lost) noexcept {
    try {
        // Describing the error may itself throw; then only the failure is printed.
        const std::string reason = currentError().description;
        std::fprintf(stderr, "CalvetorCapture: %s: %s\n%s\n", failure, reason.c_str(),
                     lost.c_str());
    } catch (...) {
        std::fprintf(stderr, "CalvetorCapture: %s\n", failure);
    }
    std::fflush(stderr);
}

} // namespace

Reporter::Reporter(const ProgramPaths& paths, UserPrompt& prompt, AppView& view, const Clock& clock,
                   std::string timeLocale)
    : paths_(paths), prompt_(prompt), view_(view), clock_(clock),
      timeLocale_(std::move(timeLocale)) {}

void Reporter::ReportError(const std::string& procedure, bool showMessage) noexcept {
    ReportError(procedure, showMessage, caughtError());
}

ErrorInfo Reporter::caughtError() noexcept {
    ErrorInfo error;
    try {
        error = currentError();
    } catch (...) {
        // The description keeps ErrorInfo's default when the error cannot be described.
        error.number = codes::kOutOfMemory;
    }
    return error;
}

void Reporter::ReportError(const std::string& procedure, bool showMessage,
                           const ErrorInfo& error) noexcept {
    try {
        view_.ShowAppWindow();
        if (showMessage)
            prompt_.showMessage(messageText(procedure, error), titles::kError,
                                MessageIcon::Critical, MessageButtons::Ok);
    } catch (...) {
        tellStandardError("the error message could not be shown", procedure);
    }
    // Outside the try above, so the log entry is written even when showing the message failed.
    LogError(procedure, error);
}

void Reporter::LogError(const std::string& procedure, const ErrorInfo& error) noexcept {
    std::string entry;
    try {
        // Logged numbers stay decimal, unlike the hexadecimal of the message; if building the
        // entry throws, `entry` is still empty when it goes to standard error.
        entry = kLineBreak + timeStamp() + " Error in: " + procedure + kLineBreak +
                "      Error Num=" + std::to_string(error.number) + "  " + error.description +
                kLineBreak;
        append(paths_.errorLog(), entry);
    } catch (...) {
        tellStandardError("the error log could not be written", entry);
    }
}

void Reporter::WriteTraceLog(const std::string& procedure, const std::string& message) noexcept {
    if (!traceOn_) return;
    std::string entry;
    try {
        entry = kLineBreak + timeStamp() + "--Sub:" + procedure + kLineBreak + "-----" + message +
                kLineBreak;
        append(paths_.traceLog(), entry);
    } catch (...) {
        tellStandardError("the trace log could not be written", entry);
    }
}

void Reporter::append(const std::string& path, const std::string& entry) {
    const std::lock_guard<std::mutex> oneAtATime(logMutex_);
    appendToFile(path, entry);
}

std::string Reporter::messageText(const std::string& procedure, const ErrorInfo& error) {
    std::string message;
    // A zero number with no description leaves only the procedure and help; number 5 with "Access
    // denied" in "Save" gives "Error Num=5", a break, "Access denied.", a break, then "Save" and
    // its help.
    if (!(error.description.empty() && error.number == 0))
        message = "Error Num=" + shownNumber(error.number) + kLineBreak + error.description + "." +
                  kLineBreak;
    return message + procedure + helpText(error.number);
}

std::string Reporter::timeStamp() const {
    const LocalDateTime now = clock_.now();
    return logDateText(now) + "  " + longTimeText(now, timeLocale_);
}

} // namespace calvetor::capture
