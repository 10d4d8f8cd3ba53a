/*
 * Appends error entries to CalvetorDLL.err in the log folder and builds the answer texts parsers
 * return. runTrapped runs a parser body and turns a RuntimeError into a log entry plus the
 * unexpected-error text.
 */
#include "error_log.hpp"

#include "environment.hpp"

#include <fstream>

namespace calvetor {
namespace {

class LogWriteError : public std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

// Each entry is written as CRLF, date, two spaces, time, " Error in: marker", CRLF, "      Error
// Num=n  message", CRLF. Binary append mode keeps the CRLFs byte for byte.
void WriteErrorLog(const std::string& procedureMarker, const RuntimeError& error) {
    const std::string entry = " Error in: " + procedureMarker + "\r\n" +
                              "      Error Num=" + std::to_string(error.number()) + "  " +
                              error.what();
    const LocalDateTime now = Environment::instance().now();
    const std::string stamp = logDateText(now) + "  " + Environment::instance().longTimeText(now);

    const std::string path = Environment::instance().logFolder() + "CalvetorDLL.err";
    std::ofstream log(path, std::ios::binary | std::ios::app);
    log << "\r\n" << stamp << entry << "\r\n";
    log.close();
    // The check follows close, so a failed open, write or flush all end in a LogWriteError.
    if (!log) throw LogWriteError("cannot write the error log " + path);
}

std::string invalidMessage(std::string_view procedure, int step) {
    return std::string(kInvalidMessage) + " " + std::string(procedure) +
           "() s=" + std::to_string(step);
}

// step is taken by reference so the catch reports the step the body last reached, not its value at
// the call. Step 4 of "ParseX" answers "Was unexpected error while parsing ParseX() 4".
std::string runTrapped(std::string_view procedure, std::string_view logName, const int& step,
                       const std::function<std::string()>& body) {
    try {
        return body();
    } catch (const RuntimeError& error) {
        WriteErrorLog(std::string(logName) + "=" + std::to_string(step), error);
        return std::string(kUnexpectedError) + " " + std::string(procedure) + "() " +
               std::to_string(step);
    }
}

} // namespace calvetor
