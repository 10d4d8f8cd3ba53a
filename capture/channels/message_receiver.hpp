// A channel's reception: characters arrive in chunks of any size; everything
// before the model's first character is dropped, characters are collected
// up to the model's last character (and whatever trails it in later
// chunks), and the message is complete when the port has been quiet for
// 50 ms after the last character or 1 s has passed since it came, whichever
// is first, or, for a model without a last character, when the port has
// been quiet for the input timeout. The model's first character after the
// last one completes the message at once and begins the next, so messages
// sent back to back are never merged. The completed message is answered
// with the model's response character and handed to the message handler; a
// message of a model with a last character that ends without it (the input
// timeout, a lost or reopened port, a stop), any message cut off by a lost
// or reopened port or a stop, and one that outgrows the channel are never
// parsed: their bytes are kept. Also consumes the response character
// that answers a transmitted command, and replays a stored message from a
// file.
#pragma once

#include "channels/channel_services.hpp"
#include "channels/receive_state.hpp"
#include "settings/comm_params.hpp"

#include <cstdint>
#include <memory>
#include <string>

namespace calvetor::capture {

class MessageReceiver {
  public:
    MessageReceiver(int channelIndex, clsCommParams& record, ReceiveState& state, SerialPort& port,
                    ChannelProgress& progress, const ChannelServices& services);

    // The port's receive notification: reads everything and frames it.
    void DevComm_Receive();
    void ProcessReceivedData(std::string Data);
    // The message timer: completes the message under way, or keeps it as
    // incomplete when its last character never came.
    void tmrTimeout_Timer();
    // The port goes away or is reopened, or the program stops: the message
    // under way is complete when its last character came, otherwise it is
    // kept as incomplete (without a last character nothing tells that it was
    // whole).
    void endMessage(const std::string& why);
    // Replays <program folder><DeviceName>Data.dat (at most 32767 bytes).
    void cmdGetData_Click();

    // The port's timeout setting in milliseconds: the quiet time that ends
    // a message without a last character.
    std::int16_t inputTimeout() const { return inputTimeout_; }
    void setInputTimeout(std::int16_t milliseconds) { inputTimeout_ = milliseconds; }

    void stop();

  private:
    void armTimer();
    // Takes the message out of the receive state, answers it and hands it on.
    void completeMessage(int& location);
    std::string timerProcedure() const;
    // Takes the message out of the receive state and keeps its bytes.
    void keepIncomplete(const std::string& why);
    void resetMessage();
    bool hasLastChar() const { return !record_.LastChar().empty(); }
    void trace(const std::string& procedure, const std::string& message);

    int index_;
    clsCommParams& record_;
    ReceiveState& state_;
    SerialPort& port_;
    ChannelProgress& progress_;
    const ChannelServices& services_;
    std::int16_t inputTimeout_ = 200;
    std::unique_ptr<Timer> timeout_;
    std::unique_ptr<Timer> lastCharLimit_; // 1 s after the last character
};

} // namespace calvetor::capture
