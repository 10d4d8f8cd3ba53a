// The library's error log, CalvetorDLL.err in the folder of the library file.
#pragma once

#include "calvetor/runtime_error.hpp"

#include <functional>
#include <string>
#include <string_view>

namespace calvetor {

inline constexpr std::string_view kUnexpectedError = "Was unexpected error while parsing";
inline constexpr std::string_view kInvalidMessage = "Was invalid or incomplete device message";
inline constexpr std::string_view kOk = "Was OK";

// Appends one entry for `error`, caught by the trap of `procedureMarker`.
// Failing to write the log is itself an error that leaves the library call.
void WriteErrorLog(const std::string& procedureMarker, const RuntimeError& error);

// "Was invalid or incomplete device message <procedure>() s=<step>"
std::string invalidMessage(std::string_view procedure, int step);

// The trap every parser runs its body in: a run-time error is logged under
// `logName` + "=" + step and answered with the unexpected-error text naming
// `procedure` and the step reached.
std::string runTrapped(std::string_view procedure, std::string_view logName, const int& step,
                       const std::function<std::string()>& body);

} // namespace calvetor
