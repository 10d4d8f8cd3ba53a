// SerialPort of a serial device server on the network ("rfc2217://HOST:PORT"
// or "tcp://HOST:PORT"), run on the event loop without ever blocking it: the
// host is looked up beside the loop, the connection is made non-blocking
// within kConnectLimit, and keep-alive notices a dead server. open() answers
// at once; the listener hears DevComm_Connected once the connection stands,
// or DevComm_HangUp when it cannot be made or is lost.
#pragma once

#include "app/event_loop.hpp"
#include "network_address.hpp"
#include "serial_port.hpp"
#include "telnet_com_port.hpp"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <vector>

namespace calvetor::capture {

// One address a host name led to.
struct SocketEndpoint {
    sockaddr_storage address{};
    socklen_t length = 0;
};
struct HostLookup;

class NetworkPort final : public SerialPort {
  public:
    static constexpr std::chrono::milliseconds kConnectLimit{5000};
    // How long the server has to take the COM-PORT option before the port
    // goes on with the server's own line settings.
    static constexpr std::chrono::milliseconds kNegotiationLimit{3000};
    // What the port holds back while the server does not take it; a write
    // beyond it is refused whole (Error 1010).
    static constexpr std::size_t kMaxPendingOutput = 64 * 1024;
    static constexpr std::size_t kMaxReadAtOnce = 64 * 1024;

    NetworkPort(EventLoop& loop, SerialPortListener& listener);
    ~NetworkPort() override;
    NetworkPort(const NetworkPort&) = delete;
    NetworkPort& operator=(const NetworkPort&) = delete;

    // Starts connecting to `device`, a network port name; false only for a
    // name that is no network address. Throws Error 380 for line settings
    // an RFC 2217 port cannot send.
    bool open(const std::string& device, const LineSettings& settings) override;
    void close() override;
    // Open from open() until closed or lost, connected or not yet.
    bool isOpen() const override { return phase_ != Phase::Closed; }
    bool connecting() const override {
        return phase_ == Phase::LookingUp || phase_ == Phase::Connecting;
    }

    std::string readAll() override;
    // Queued while connecting; throws Error 8018 on a closed port and Error
    // 1010 when the text does not fit beside the output held back.
    void write(std::string_view text) override;
    void discardInput() override { received_.clear(); }
    // Bytes not yet on the wire stay here: there is no device queue to flush.
    void discardOutput() override;

  private:
    enum class Phase { Closed, LookingUp, Connecting, Connected };

    void startLookup();
    void onLookupTick();
    void connectNext();
    void onConnectTimeout();
    void onReadable();
    void onWritable();
    void onConnected();
    void onNegotiationTimeout();
    void decode(std::string_view bytes, std::vector<int>& lineErrors);
    void queueWire(std::string_view bytes);
    void sendPending();
    // Closes, and tells the listener once the work in hand is done.
    void hangUp();
    void release();
    void closeSocket();
    // Runs `call` on the listener unless the port was dropped, closed or
    // reopened by an earlier call.
    template <typename Call> bool tellListener(Call call);

    EventLoop& loop_;
    SerialPortListener& listener_;
    std::unique_ptr<Timer> connectTimer_, lookupTimer_, negotiationTimer_;
    NetworkAddress address_;
    LineParameters line_;
    Handshake handshaking_ = Handshake::None;
    Phase phase_ = Phase::Closed;
    std::shared_ptr<HostLookup> lookup_;
    std::vector<SocketEndpoint> endpoints_;
    std::size_t nextEndpoint_ = 0;
    int fd_ = -1;
    unsigned generation_ = 0; // counts opens, so a late hang-up never hits a reopened port
    std::shared_ptr<FdWatch> readWatch_, writeWatch_;
    TelnetComPortClient telnet_;
    bool lineSent_ = false;
    bool silenceNoted_ = false; // a server that ignored the option is noted once
    std::string pending_;       // bytes as they go on the wire
    std::string received_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace calvetor::capture
