// What --check asks of a channel's port beyond the device itself: whether a
// device server answers, and whether another program folder of this machine
// names the same port.
#pragma once

#include "app/program_folder.hpp"
#include "channels/network_address.hpp"
#include "program/capture_program.hpp"

#include <chrono>
#include <string>
#include <vector>

namespace calvetor::capture {

// "" when `server` took a connection within `limit`, else why not.
std::string serverProblem(const NetworkAddress& server,
                          std::chrono::milliseconds limit = std::chrono::milliseconds(3000));

// One warning per active channel whose port an active channel of another
// program folder of this machine also names: the folders beside this one
// and the one above it that hold settings (the service's folders).
std::vector<std::string> sharedPortWarnings(CaptureProgram& program);

} // namespace calvetor::capture
