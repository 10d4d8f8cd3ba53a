/*
 * Runs one device channel. It owns the serial port, made by the factory with this channel as its
 * event handler, the progress bar, the receiver and the input scanner, which share the receive
 * buffer and the port. OpenCommPort rebuilds the line settings from the record, sets and shows the
 * port state, and sets the receive timeout. The port callbacks report errors, a hang-up or a
 * connection by updating the state and, where needed, bringing the window back.
 */
#include "device_channel.hpp"

#include "app/text.hpp"
#include "app/trap.hpp"
#include "channels/code_text.hpp"

namespace calvetor::capture {
namespace {

// A stored timeout below this is replaced by kDefaultTimeoutMs.
constexpr std::int16_t kMinTimeoutMs = 50;
constexpr std::int16_t kDefaultTimeoutMs = 200;

} // namespace

// The receiver and scanner dereference port_ and inputSteps_, so those must already be set when
// they are built.
DeviceChannel::DeviceChannel(int channelIndex, clsCommParams& record,
                             const ChannelServices& services,
                             std::unique_ptr<InputDocumentSteps> inputSteps)
    : index_(channelIndex), record_(record), services_(services), port_(services.makePort(*this)),
      progress_(services.view, channelIndex), inputSteps_(std::move(inputSteps)),
      receiver_(channelIndex, record, receive_, *port_, progress_, services),
      scanner_(channelIndex, record, receive_, *port_, progress_, *inputSteps_, services) {}

void DeviceChannel::OpenCommPort() {
    int location = 1;
    runTrapped(services_.reporter, "OpenCommPort=", location, [&] {
        location = 2;
        // Any message being received is ended with a reason before the port closes under it.
        receiver_.endMessage("the port was opened again before it ended");
        port_->close();

        location = 3;
        const std::string portName = trim(record_.CommPort());
        const std::string device = services_.ports.devicePath(portName);

        location = 4;
        // With the record holding "9600 ", "N", "8" and "1", this gives "9600,N,8,1".
        const std::string settings = trim(record_.BaudRate()) + "," + trim(record_.Parity()) + "," +
                                     trim(record_.DataBits()) + "," + trim(record_.StopBits());

        location = 5;
        // Upper-cased, so "XonXoff" matches; any other text keeps the handshaking chosen before.
        const std::string handshaking = upperCase(record_.Handshaking());
        if (handshaking == "NONE") handshaking_ = Handshake::None;
        if (handshaking == "XONXOFF") handshaking_ = Handshake::XonXoff;
        if (handshaking == "HARDWARE") handshaking_ = Handshake::Hardware;

        location = 7;
        // A port that does not exist is marked not found without any attempt to open it.
        if (CommPortExists()) {
            const bool opened = port_->open(device, LineSettings{settings, handshaking_});
            // A port still connecting keeps the state it had until it is
            // connected or lost, so a server that stays away is not shown
            // coming and going at every try.
            if (!port_->connecting())
                record_.setCommPortState(opened && port_->isOpen() ? port_states::kConnected
                                                                   : port_states::kNotConnected);
        } else {
            record_.setCommPortState(port_states::kNotFound);
        }
        ShowCommPortState();

        location = 8;
        if (port_->isOpen()) {
            // A text that is not a 16-bit whole number throws and is reported at step 8. "30"
            // becomes 200, while "50" is kept.
            std::int16_t timeout = Int16OfText(record_.InTimeOut());
            if (timeout < kMinTimeoutMs) timeout = kDefaultTimeoutMs;
            receiver_.setInputTimeout(timeout);
            receive_.clear();
        }
    });
}

// The state becomes disabled whatever the close did.
void DeviceChannel::CloseCommPort() {
    int location = 1;
    runTrapped(services_.reporter, "CloseCommPort=", location, [&] {
        receiver_.endMessage("the port was closed before it ended");
        port_->close();
        location = 3;
        receive_.clear();
        record_.setCommPortState(port_states::kDisabled);
        location = 5;
        ShowCommPortState();
    });
}

bool DeviceChannel::CommPortExists() const {
    return services_.ports.exists(trim(record_.CommPort()));
}

// A state outside 0 to 5 leaves the panel's label as it was.
void DeviceChannel::ShowCommPortState() {
    if (const auto label = PortStateLabelOf(record_.CommPortState(), trim(record_.CommPort())))
        services_.view.showPortState(index_, *label);
}

// Unlike CloseCommPort, this neither changes nor shows the port state.
void DeviceChannel::stop() {
    receiver_.endMessage("the program stopped before it ended");
    scanner_.stop();
    port_->close();
}

// A port event is handled in one step: its report names location 1.
void DeviceChannel::DevComm_CommEvent(int code) {
    // Other event codes are ignored.
    runTrapped(services_.reporter, channelProcedure("DevComm_CommEvent", index_), 1, [&] {
        switch (code) {
        case comm_events::kFramingError:
        case comm_events::kOverrun:
        case comm_events::kReceiveOverflow:
        case comm_events::kParityError:
            showStateAndWindow(port_states::kPortErrors);
            break;
        default:
            break;
        }
    });
}

// The port closed itself; the port watch reopens it once the device is back.
// A server that stays away brings the window up once, not at every try.
void DeviceChannel::DevComm_HangUp() {
    runTrapped(services_.reporter, channelProcedure("DevComm_HangUp", index_), 1, [this] {
        receiver_.endMessage("the port was lost before it ended");
        // A port already not found is not marked again, so the window comes up only once.
        if (record_.CommPortState() != port_states::kNotFound)
            showStateAndWindow(port_states::kNotFound);
    });
}

void DeviceChannel::DevComm_Connected() {
    runTrapped(services_.reporter, channelProcedure("DevComm_Connected", index_), 1, [this] {
        record_.setCommPortState(port_states::kConnected);
        ShowCommPortState();
    });
}

// Notices go to the trace log only, outside any trap.
void DeviceChannel::DevComm_Notice(const std::string& text) {
    services_.reporter.WriteTraceLog("DevComm_Notice(" + std::to_string(index_) + ")", text);
}

void DeviceChannel::showStateAndWindow(std::int32_t state) {
    record_.setCommPortState(state);
    ShowCommPortState();
    services_.app.ShowAppWindow();
}

} // namespace calvetor::capture
