#include "channel_work.hpp"

#include <string>

namespace calvetor::capture {

// A failure is reported under the name the error logs of sites have always
// shown for it.
ChannelWork::ChannelWork(ParserLibrary& library, Reporter& reporter) {
    int step = 1;
    try {
        parser_.emplace(library.create(kParserProgId));
        step = 2;
        inputParser_ = std::make_unique<XmlDocument>();
    } catch (...) {
        reporter.ReportError("Class_Initialize(clsCommParams) x=" + std::to_string(step), true);
    }
}

} // namespace calvetor::capture
