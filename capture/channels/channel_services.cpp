#include "channel_services.hpp"

namespace calvetor::capture {

void ReportTrapped(Reporter& reporter, const std::string& procedure) {
    try {
        reporter.ReportError(procedure, true);
    } catch (...) {
        // The error log cannot be written; the message has been shown.
    }
}

} // namespace calvetor::capture
