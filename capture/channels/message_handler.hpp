// Where a channel's framed messages go: ParseDataDevice of the channel's
// record with the message and the device number. The program parses on the
// loop's thread and delivers beside it; tests record the messages. A message
// that will never be complete is kept as it came, never parsed.
#pragma once

#include "emrinput/input_document.hpp"

#include <string>

namespace calvetor::capture {

class MessageHandler {
  public:
    virtual ~MessageHandler() = default;
    // A complete message, before the instrument is answered: the program
    // makes it durable. ParseDataDevice follows with the same message.
    virtual void JournalMessage(int channelIndex, const std::string& message) = 0;
    virtual void ParseDataDevice(int channelIndex, const std::string& message) = 0;
    // `why` completes "The message was incomplete: ...".
    virtual void KeepIncompleteMessage(int channelIndex, const std::string& message,
                                       const std::string& why) = 0;
    // The instrument took an EMR order for `patient` (empty when the order
    // named none): its next messages are that patient's.
    virtual void OrderTaken(int channelIndex, const OrderPatient& patient) = 0;
};

} // namespace calvetor::capture
