#include "reporter.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

constexpr const char* kServiceHint = "Please contact your Calvetor Service representative.";

std::string helpText(std::int32_t number) {
    std::string help;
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
    std::snprintf(text, sizeof text, "%X", static_cast<std::uint32_t>(number));
    return text;
}

} // namespace

Reporter::Reporter(const ProgramPaths& paths, UserPrompt& prompt, AppView& view, const Clock& clock,
                   std::string timeLocale)
    : paths_(paths), prompt_(prompt), view_(view), clock_(clock),
      timeLocale_(std::move(timeLocale)) {}

void Reporter::ReportError(const std::string& procedure, bool showMessage) {
    ReportError(procedure, showMessage, currentError());
}

void Reporter::ReportError(const std::string& procedure, bool showMessage, const ErrorInfo& error) {
    view_.ShowAppWindow();
    if (showMessage)
        prompt_.showMessage(messageText(procedure, error), titles::kError, MessageIcon::Critical,
                            MessageButtons::Ok);
    appendToFile(paths_.errorLog(), kLineBreak + timeStamp() + " Error in: " + procedure +
                                        kLineBreak +
                                        "      Error Num=" + std::to_string(error.number) + "  " +
                                        error.description + kLineBreak);
}

void Reporter::WriteTraceLog(const std::string& procedure, const std::string& message) {
    if (!traceOn_) return;
    appendToFile(paths_.traceLog(), kLineBreak + timeStamp() + "--Sub:" + procedure + kLineBreak +
                                        "-----" + message + kLineBreak);
}

std::string Reporter::messageText(const std::string& procedure, const ErrorInfo& error) {
    std::string message;
    if (!(error.description.empty() && error.number == 0))
        message = "Error Num=" + shownNumber(error.number) + kLineBreak + error.description + "." +
                  kLineBreak;
    return message + procedure + helpText(error.number);
}

std::string Reporter::timeStamp() const {
    const LocalDateTime now = clock_.now();
    return logDateText(now) + "  " + longTimeText(now, timeLocale_);
}

void appendToFile(const std::string& path, const std::string& text) {
    const auto fail = [&path](int code) {
        throw Error(codes::kPathFileAccessError, kProgramSource,
                    "Path/File access error: " + path + " (" + std::strerror(code) + ")");
    };
    const int file = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (file < 0) fail(errno);
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t count = write(file, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR) continue;
        if (count <= 0) {
            const int code = count < 0 ? errno : EIO;
            close(file);
            fail(code);
        }
        written += static_cast<std::size_t>(count);
    }
    if (close(file) != 0) fail(errno);
}

} // namespace calvetor::capture
