#include "channel_work.hpp"

#include "app/trap.hpp"

namespace calvetor::capture {

// A failure is reported under the name the error logs of sites have always
// shown for it.
ChannelWork::ChannelWork(ParserLibrary& library, Reporter& reporter) {
    int step = 1;
    runTrapped(reporter, "Class_Initialize(clsCommParams) x=", step, [&] {
        parser_.emplace(library.create(kParserProgId));
        step = 2;
        inputParser_ = std::make_unique<XmlDocument>();
    });
}

} // namespace calvetor::capture
