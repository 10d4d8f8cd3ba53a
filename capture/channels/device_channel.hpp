// One device channel: its serial port, reception and input scan, and the
// opening, closing and state of its port.
#pragma once

#include "channels/channel_services.hpp"
#include "channels/input_document_steps.hpp"
#include "channels/input_scanner.hpp"
#include "channels/message_receiver.hpp"
#include "channels/receive_state.hpp"
#include "settings/comm_params.hpp"

#include <cstdint>
#include <memory>

namespace calvetor::capture {

// CommPortState values.
namespace port_states {
inline constexpr std::int32_t kNoPort = 0;
inline constexpr std::int32_t kConnected = 1;
inline constexpr std::int32_t kNotConnected = 2;
inline constexpr std::int32_t kDisabled = 3;
inline constexpr std::int32_t kNotFound = 4;
inline constexpr std::int32_t kPortErrors = 5;
} // namespace port_states

class DeviceChannel final : private SerialPortListener {
  public:
    // Makes the channel's port with services.makePort. Keeps references to
    // `record` and `services`.
    DeviceChannel(int channelIndex, clsCommParams& record, const ChannelServices& services,
                  std::unique_ptr<InputDocumentSteps> inputSteps);
    DeviceChannel(const DeviceChannel&) = delete;
    DeviceChannel& operator=(const DeviceChannel&) = delete;

    int index() const { return index_; }
    clsCommParams& record() { return record_; }
    const clsCommParams& record() const { return record_; }

    // (Re)opens the port with the record's settings; sets and shows the state.
    void OpenCommPort();
    // Closes the port, clears the receive state, state 3.
    void CloseCommPort();
    // The record's port leads to a device that exists.
    bool CommPortExists() const;
    std::int32_t CommPortState() const { return record_.CommPortState(); }
    void ShowCommPortState();

    void ActivateXMLInput(bool activate) { scanner_.ActivateXMLInput(activate); }
    void cmdGetData_Click() { receiver_.cmdGetData_Click(); }
    void ProcessReceivedData(std::string data) { receiver_.ProcessReceivedData(std::move(data)); }

    // All timers off, port closed.
    void stop();

    const ReceiveState& receiveState() const { return receive_; }
    ReceiveState& receiveState() { return receive_; }
    MessageReceiver& receiver() { return receiver_; }
    InputScanner& scanner() { return scanner_; }
    const SerialPort& port() const { return *port_; }

  private:
    void DevComm_Receive() override { receiver_.DevComm_Receive(); }
    void DevComm_CommEvent(int code) override;
    void DevComm_HangUp() override;
    void DevComm_Connected() override;
    void DevComm_Notice(const std::string& text) override;
    void showStateAndWindow(std::int32_t state);

    int index_;
    clsCommParams& record_;
    const ChannelServices& services_;
    std::unique_ptr<SerialPort> port_;
    Handshake handshaking_ = Handshake::None;
    ReceiveState receive_;
    ChannelProgress progress_;
    std::unique_ptr<InputDocumentSteps> inputSteps_;
    MessageReceiver receiver_;
    InputScanner scanner_;
};

} // namespace calvetor::capture
