// The instrument's end of whatever joins it to the capture program: a
// pseudo-terminal, or a network port the program connects to.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace calvetor::sim {

class InstrumentPort {
  public:
    virtual ~InstrumentPort() = default;
    // What the "plugged" event names.
    virtual std::string name() const = 0;
    // The program holds the port (a connection waiting is taken here).
    virtual bool programPresent() = 0;
    // The descriptor to wait on for the program's bytes or its arrival; -1
    // when there is none to wait on and the port must be looked at again.
    virtual int waitDescriptor() = 0;
    // What the program sent since the last look; "" for nothing.
    virtual std::string receive() = 0;
    // How much of `bytes` was taken without waiting.
    virtual std::size_t send(std::string_view bytes) = 0;
};

} // namespace calvetor::sim
