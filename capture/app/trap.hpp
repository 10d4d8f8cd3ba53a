// runTrapped: the trap a capture procedure runs its steps in, the twin of
// the parsing library's. The body sets the step it has reached
// (`location = N`); when it throws, the failure is reported once, under the
// procedure's name and that step, and the procedure answers its failure
// value instead of throwing.
#pragma once

#include "error.hpp"
#include "reporter.hpp"

#include <string>
#include <type_traits>

namespace calvetor::capture {

// The report a failed procedure is about to write, for the few sites whose
// failure needs more than the report.
struct TrapReport {
    ErrorInfo error;
    bool showMessage = true;
    bool write = true; // false: the site has its own reasons to say nothing
};

namespace trap_detail {

// A failure that needs nothing but the report.
struct ReportOnly {
    void operator()(TrapReport&) const {}
};

// A text, or a callable that builds it: the name is built only on failure,
// so a procedure that runs at every timer tick does not pay for it.
template <class Prefix> std::string procedureText(const Prefix& prefix, int step) {
    if constexpr (std::is_invocable_v<const Prefix&>)
        return prefix() + std::to_string(step);
    else
        return std::string(prefix) + std::to_string(step);
}

// A name that cannot be built still leaves the entry, unnamed: the trap is
// the procedure's last word, nothing may leave it.
template <class Prefix>
void write(Reporter& reporter, const Prefix& prefix, int step, const TrapReport& report) noexcept {
    std::string procedure;
    try {
        procedure = procedureText(prefix, step);
    } catch (...) {
    }
    reporter.ReportError(procedure, report.showMessage, report.error);
}

} // namespace trap_detail

// Runs `body`. When it throws, reports the failure as `prefix` followed by
// `step` as the body left it, with the message box, and answers the empty
// value of the body's type (false, nullopt, {}). A site's `onFailure` runs
// first, in the catch block: it may amend the report, and what it returns,
// if anything, is the answer.
template <class Prefix, class OnFailure, class Body>
std::invoke_result_t<Body&> runTrapped(Reporter& reporter, const Prefix& prefix, const int& step,
                                       OnFailure&& onFailure, Body&& body) {
    using Result = std::invoke_result_t<Body&>;
    try {
        return body();
    } catch (...) {
        TrapReport report{Reporter::caughtError()};
        if constexpr (std::is_void_v<std::invoke_result_t<OnFailure&, TrapReport&>>) {
            onFailure(report);
            if (report.write) trap_detail::write(reporter, prefix, step, report);
            return Result();
        } else {
            Result answer = onFailure(report);
            if (report.write) trap_detail::write(reporter, prefix, step, report);
            return answer;
        }
    }
}

template <class Prefix, class Body>
std::invoke_result_t<Body&> runTrapped(Reporter& reporter, const Prefix& prefix, const int& step,
                                       Body&& body) {
    return runTrapped(reporter, prefix, step, trap_detail::ReportOnly{}, body);
}

} // namespace calvetor::capture
