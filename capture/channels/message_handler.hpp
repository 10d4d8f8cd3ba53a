// Where a channel's framed messages go: ParseDataDevice of the channel's
// record with the message and the device number. The program parses on the
// loop's thread and delivers beside it; tests record the messages.
#pragma once

#include <string>

namespace calvetor::capture {

class MessageHandler {
  public:
    virtual ~MessageHandler() = default;
    virtual void ParseDataDevice(int channelIndex, const std::string& message) = 0;
};

} // namespace calvetor::capture
