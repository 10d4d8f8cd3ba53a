/*
 * Turns failures into the number, source and description an error log records. FileAccessError
 * builds the program's own error from an errno value, and currentError sorts whatever exception
 * the enclosing catch block is handling.
 */
#include "error.hpp"

#include <calvetor/calvetor_data.hpp>

#include <cstring>
#include <exception>
#include <filesystem>
#include <ios>
#include <new>

namespace calvetor::capture {

Error FileAccessError(const std::string& path, int code, std::string source) {
    return Error(codes::kPathFileAccessError, std::move(source),
                 "Path/File access error: " + path + " (" + std::strerror(code) + ")");
}

ErrorInfo currentError() {
    const std::exception_ptr failure = std::current_exception();
    if (!failure) return {};
    try {
        // Rethrowing lets the catch clauses sort the exception by type. The first clause that
        // matches wins, so Error is caught before its base RuntimeError, and the specific standard
        // exceptions before std::exception.
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return {static_cast<std::int32_t>(error.number()), error.source(), error.what()};
    } catch (const RuntimeError& error) {
        return {static_cast<std::int32_t>(error.number()), kProgramSource, error.what()};
    } catch (const data::Error& error) {
        // A data::Error keeps its own text but takes the automation error number and the
        // CalvetorData source.
        return {codes::kAutomationError, "CalvetorData", error.what()};
    } catch (const std::bad_alloc&) {
        return {codes::kOutOfMemory, kProgramSource, "Out of memory"};
    } catch (const std::filesystem::filesystem_error& error) {
        return {codes::kPathFileAccessError, kProgramSource, error.what()};
    } catch (const std::ios_base::failure& error) {
        return {codes::kPathFileAccessError, kProgramSource, error.what()};
    } catch (const std::exception& error) {
        return {codes::kInternalError, kProgramSource, error.what()};
    } catch (...) {
        return {codes::kInternalError, kProgramSource, "Internal error"};
    }
}

} // namespace calvetor::capture
