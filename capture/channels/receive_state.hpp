// A channel's receive state: the message being collected, and the wait for
// the instrument's response character after a command was transmitted.
#pragma once

#include <cstdint>
#include <string>

namespace calvetor::capture {

struct ReceiveState {
    std::string MsgBuffer;
    bool FirstCharFound = false;
    bool LastCharFound = false;
    bool AwaitingResponseChar = false;
    std::int16_t ResponseWaitTicks = 0;
    std::int32_t RcvCharCount = 0; // characters accepted into the message under way

    void clear() { *this = ReceiveState{}; }
};

} // namespace calvetor::capture
