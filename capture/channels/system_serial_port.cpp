/*
 * Chooses at each open whether the network port or the termios port serves this SystemSerialPort.
 * Every later call goes to whichever one was opened last.
 */
#include "system_serial_port.hpp"

#include "network_address.hpp"

namespace calvetor::capture {

bool SystemSerialPort::open(const std::string& device, const LineSettings& settings) {
    // The previous choice is closed first, so switching between a network name and a device path
    // never leaves both open.
    current_->close();
    current_ = isNetworkPortName(device) ? static_cast<SerialPort*>(&network_) : &local_;
    return current_->open(device, settings);
}

SerialPortFactory systemPortFactory(EventLoop& loop) {
    return [&loop](SerialPortListener& listener) -> std::unique_ptr<SerialPort> {
        return std::make_unique<SystemSerialPort>(loop, listener);
    };
}

} // namespace calvetor::capture
