// Failures of the capture program travel as exceptions that carry what a
// run-time error carries: a 32-bit number, a source and a description.
#pragma once

#include "calvetor/runtime_error.hpp"

#include <cstdint>
#include <string>

namespace calvetor::capture {

// The program's own error numbers (the application range of COM errors).
namespace codes {
constexpr std::int32_t fromHresult(std::uint32_t code) {
    return static_cast<std::int32_t>(code);
}

inline constexpr std::int32_t kOutputFolderMissing = fromHresult(0x80040201u);
inline constexpr std::int32_t kUnexpectedParseResponse = fromHresult(0x80040202u);
inline constexpr std::int32_t kInputDocumentNotLoaded = fromHresult(0x80040203u);
inline constexpr std::int32_t kInputDocumentElementMissing = fromHresult(0x80040204u);
inline constexpr std::int32_t kInputDocumentHeaderInvalid = fromHresult(0x80040205u);
inline constexpr std::int32_t kInputDocumentSourceIdInvalid = fromHresult(0x80040206u);
inline constexpr std::int32_t kInputDocumentDataMissing = fromHresult(0x80040207u);
inline constexpr std::int32_t kInputDocumentPrismInvalid = fromHresult(0x80040208u);
inline constexpr std::int32_t kHttpErrorStatus = fromHresult(0x80040259u);
inline constexpr std::int32_t kWebServiceAnswer = fromHresult(0x8004025Au);
inline constexpr std::int32_t kUploadTimeout = fromHresult(0x80072EE2u);

// Run-time errors of the platform layers, with the numbers that sites know
// from their error logs.
inline constexpr std::int32_t kOutOfMemory = 7;
inline constexpr std::int32_t kInternalError = 51;
inline constexpr std::int32_t kPathFileAccessError = 75;
inline constexpr std::int32_t kInvalidPropertyValue = 380;
inline constexpr std::int32_t kCannotCreateObject = 429;
// The serial ports' own: a write to a closed port, and text beyond what a
// port holds back while its device does not take it.
inline constexpr std::int32_t kTransmitBufferFull = 1010;
inline constexpr std::int32_t kPortNotOpen = 8018;
inline constexpr std::int32_t kAutomationError = fromHresult(0x80004005u);
} // namespace codes

inline constexpr const char* kProgramSource = "CalvetorCapture";

// A failure raised by the capture program itself.
class Error : public RuntimeError {
  public:
    Error(std::int32_t number, std::string source, const std::string& description)
        : RuntimeError(number, description), source_(std::move(source)) {}
    const std::string& source() const { return source_; }

  private:
    std::string source_;
};

// "Path/File access error: PATH (the system's reason for `code`)".
Error FileAccessError(const std::string& path, int code, std::string source = kProgramSource);

// What ReportError learns about the failure being handled.
struct ErrorInfo {
    std::int32_t number = 0;
    std::string source;
    std::string description;
};

// The failure that the enclosing catch block is handling, as number, source
// and description; an empty ErrorInfo outside a catch block.
ErrorInfo currentError();

} // namespace calvetor::capture
