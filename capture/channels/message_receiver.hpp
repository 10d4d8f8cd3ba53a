// A channel's reception: characters arrive in chunks of any size; everything
// before the model's first character is dropped, characters are collected
// up to the model's last character (and whatever trails it within 50 ms),
// and the message is complete when the port has been quiet for 50 ms after
// the last character, or for the input timeout without one. The completed
// message is answered with the model's response character and handed to
// the message handler. Also consumes the response character that answers a
// transmitted command, and replays a stored message from a file.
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
    // The message timer: completes the message under way.
    void tmrTimeout_Timer();
    // Replays <program folder><DeviceName>Data.dat (at most 32767 bytes).
    void cmdGetData_Click();

    // The port's timeout setting in milliseconds: the quiet time that ends
    // a message without a last character.
    std::int16_t inputTimeout() const { return inputTimeout_; }
    void setInputTimeout(std::int16_t milliseconds) { inputTimeout_ = milliseconds; }

    void stop() { timeout_->stop(); }

  private:
    void armTimer();
    void trace(const std::string& procedure, const std::string& message);

    int index_;
    clsCommParams& record_;
    ReceiveState& state_;
    SerialPort& port_;
    ChannelProgress& progress_;
    const ChannelServices& services_;
    std::int16_t inputTimeout_ = 200;
    std::unique_ptr<Timer> timeout_;
};

} // namespace calvetor::capture
