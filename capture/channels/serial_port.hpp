// A channel's serial port, as the channel logic uses it: opened with a port
// device and line settings, it reports every arrival of characters and the
// line errors the device counts, hands out everything received as text (one
// character per byte, no translation) and sends text unchanged, in order,
// without ever blocking the program.
#pragma once

#include "port_problem.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace calvetor::capture {

// Communication events a port reports; only these four change a channel.
namespace comm_events {
inline constexpr int kFramingError = 1004;
inline constexpr int kOverrun = 1006;
inline constexpr int kReceiveOverflow = 1008;
inline constexpr int kParityError = 1009;
} // namespace comm_events

enum class Handshake { None, XonXoff, Hardware };

struct LineSettings {
    std::string settings; // "9600,N,8,1": baud, parity, data bits, stop bits
    Handshake handshaking = Handshake::None;
};

// What a port tells its channel. Called on the loop's thread.
class SerialPortListener {
  public:
    virtual ~SerialPortListener() = default;
    // Characters have arrived: the channel reads them with readAll().
    virtual void DevComm_Receive() = 0;
    // A communication event, such as one of comm_events.
    virtual void DevComm_CommEvent(int code) = 0;
    // The device went away (an unplugged adapter, a lost connection); the
    // port has closed itself.
    virtual void DevComm_HangUp() = 0;
    // A port that connects after open() (one on the network) is connected.
    virtual void DevComm_Connected() {}
    // Something the trace log should hold, such as a device server that
    // ignored a request.
    virtual void DevComm_Notice(const std::string& text) { (void)text; }
};

class SerialPort {
  public:
    virtual ~SerialPort() = default;

    // Opens `device` (a path or a network port name) with `settings`, with empty buffers; true when
    // the port is open. Throws Error (invalid property value) for settings
    // it cannot take.
    virtual bool open(const std::string& device, const LineSettings& settings) = 0;
    // Harmless on a closed port.
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Open, but still connecting: DevComm_Connected or DevComm_HangUp follows.
    virtual bool connecting() const { return false; }
    // Why the last open() failed, where the port can tell (a device server's
    // reasons are its own); nothing after an open that succeeded.
    virtual PortAccess openProblem() const { return {}; }

    // Everything received since the last read; "" when closed.
    virtual std::string readAll() = 0;
    // Queues `text` for sending; it goes out as the device takes it (an
    // instrument holding CTS delays it, never the program).
    virtual void write(std::string_view text) = 0;
    // Drops received characters not yet read.
    virtual void discardInput() = 0;
    // Drops every character not yet sent, the port's and the device's, so
    // that an instrument that releases its flow control later never gets
    // them.
    virtual void discardOutput() = 0;
};

// Makes the port of a channel, reporting to `listener`.
using SerialPortFactory = std::function<std::unique_ptr<SerialPort>(SerialPortListener& listener)>;

} // namespace calvetor::capture
