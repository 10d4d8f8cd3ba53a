// The channels' port on this system: a tty for a device path, a device
// server for a network port name, whichever the port is opened with.
#pragma once

#include "app/event_loop.hpp"
#include "network_port.hpp"
#include "serial_port.hpp"
#include "termios_port.hpp"

namespace calvetor::capture {

class SystemSerialPort final : public SerialPort {
  public:
    SystemSerialPort(EventLoop& loop, SerialPortListener& listener)
        : local_(loop, listener), network_(loop, listener) {}

    bool open(const std::string& device, const LineSettings& settings) override;
    void close() override { current_->close(); }
    bool isOpen() const override { return current_->isOpen(); }
    bool connecting() const override { return current_->connecting(); }
    PortAccess openProblem() const override { return current_->openProblem(); }
    std::string readAll() override { return current_->readAll(); }
    void write(std::string_view text) override { current_->write(text); }
    void discardInput() override { current_->discardInput(); }
    void discardOutput() override { current_->discardOutput(); }

  private:
    TermiosPort local_;
    NetworkPort network_;
    SerialPort* current_ = &local_;
};

// Makes SystemSerialPorts on `loop`.
SerialPortFactory systemPortFactory(EventLoop& loop);

} // namespace calvetor::capture
