// SerialPort on a Linux tty: a non-blocking descriptor watched by the event
// loop, held exclusively, in raw mode with the model's line settings.
#pragma once

#include "app/event_loop.hpp"
#include "line_errors.hpp"
#include "serial_port.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

namespace calvetor::capture {

class TermiosPort final : public SerialPort {
  public:
    // What a port holds back while its device does not take it; a write
    // beyond it is refused whole (Error 1010).
    static constexpr std::size_t kMaxPendingOutput = 64 * 1024;
    // What one readAll hands out at most, so that a flooding device cannot
    // hold the loop; the rest raises the next receive notification.
    static constexpr std::size_t kMaxReadAtOnce = 64 * 1024;

    TermiosPort(EventLoop& loop, SerialPortListener& listener,
                LineErrorSource lineErrors = kernelLineErrorCounts);
    ~TermiosPort() override;
    TermiosPort(const TermiosPort&) = delete;
    TermiosPort& operator=(const TermiosPort&) = delete;

    // False when the device cannot be opened, is not a terminal or is held
    // by another program (or by another port of this one); openProblem()
    // then says why.
    bool open(const std::string& device, const LineSettings& settings) override;
    PortAccess openProblem() const override { return openProblem_; }
    // What keeps a port from `device`, found by opening and locking it as
    // open() does and letting it go at once (which may reset the instrument
    // behind it).
    static PortAccess probe(const std::string& device);
    // Drops output not yet sent.
    void close() override;
    bool isOpen() const override { return fd_ >= 0; }

    std::string readAll() override;
    // Throws Error 8018 on a closed port and Error 1010 when the text does
    // not fit beside the output held back.
    void write(std::string_view text) override;
    void discardInput() override;
    void discardOutput() override;

  private:
    void onReadable();
    void onWritable();
    void sendPending();
    void reportLineErrors();
    // The device went away: close, and tell the listener once the work in
    // hand is done.
    void hangUp();
    // Closes the descriptor; the watches go after the work in hand, as one of
    // them may be running.
    void release();

    EventLoop& loop_;
    SerialPortListener& listener_;
    LineErrorSource lineErrors_;
    int fd_ = -1;
    PortAccess openProblem_;
    unsigned generation_ = 0; // counts opens, so a late hang-up never hits a reopened port
    std::shared_ptr<FdWatch> readWatch_, writeWatch_;
    std::string pending_;
    std::optional<LineErrorCounts> lastCounts_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace calvetor::capture
