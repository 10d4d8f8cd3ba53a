// calvetor-captured --check: whether the program folder's settings would let
// the program run, one line per channel.
#pragma once

#include "program/capture_program.hpp"

#include <ostream>

namespace calvetor::capture {

// Prints one line per channel: model, port name, the device it leads to,
// whether it exists and may be opened (for a network port of an active
// channel: whether its server answers), and where documents go; then a
// warning for each port another program folder of this machine also names.
// False when a channel that is on could not capture or deliver.
bool CheckChannels(CaptureProgram& program, std::ostream& out);

} // namespace calvetor::capture
