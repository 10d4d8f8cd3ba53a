// ReportError and WriteTraceLog: how the capture program shows and records
// its failures (CalvetorCapture.err) and, while the trace switch is on, the
// data flow (CalvetorCapture.log). Both logs only grow; every entry is one
// open-append-close of its file.
//
// Reporting never fails its caller: it runs inside the catch blocks of
// procedures that promise to return false. An entry that cannot be written
// goes to standard error with the reason. Entries may be written from any
// thread; the prompt and the view must be callable from the reporting one.
#pragma once

#include "clock.hpp"
#include "error.hpp"
#include "program_folder.hpp"
#include "user_prompt.hpp"

#include <atomic>
#include <mutex>
#include <string>

namespace calvetor::capture {

class Reporter {
  public:
    // Keeps references to its arguments. `timeLocale` names the locale whose
    // long time format the logs use; "" is the user's.
    Reporter(const ProgramPaths& paths, UserPrompt& prompt, AppView& view, const Clock& clock,
             std::string timeLocale = "");

    // Reports the failure that the enclosing catch block is handling.
    // `procedure` names the procedure and the step reached.
    void ReportError(const std::string& procedure, bool showMessage) noexcept;
    void ReportError(const std::string& procedure, bool showMessage,
                     const ErrorInfo& error) noexcept;

    // Writes the error-log entry of ReportError without bringing the window
    // back or showing anything: for reminders written at every occurrence.
    void LogError(const std::string& procedure, const ErrorInfo& error) noexcept;
    // Appends an entry to the trace log while the trace switch is on.
    void WriteTraceLog(const std::string& procedure, const std::string& message) noexcept;

    bool WriteReceiveDataLog() const { return traceOn_; }
    void setWriteReceiveDataLog(bool on) { traceOn_ = on; }

    // The text ReportError shows for `error` raised in `procedure`.
    static std::string messageText(const std::string& procedure, const ErrorInfo& error);
    // currentError(), or out of memory when even that cannot be described.
    static ErrorInfo caughtError() noexcept;

    // The date and time an entry written now begins with.
    std::string timeStamp() const;

  private:
    void append(const std::string& path, const std::string& entry);

    const ProgramPaths& paths_;
    UserPrompt& prompt_;
    AppView& view_;
    const Clock& clock_;
    std::string timeLocale_;
    std::atomic<bool> traceOn_ = false;
    std::mutex logMutex_; // one entry at a time into either log
};

} // namespace calvetor::capture
