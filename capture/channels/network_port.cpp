/*
 * Runs a network serial port through its phases on the event loop. open() parses the address and
 * posts the lookup. A literal address resolves at once, while a host name is resolved on a
 * detached thread that lookupTimer_ polls. connectNext then tries each endpoint with a
 * non-blocking connect until writability shows one succeeded. Incoming bytes are decoded raw or
 * through the Telnet COM-PORT client, and outgoing bytes gather in pending_ and drain as the
 * socket takes them. Listener calls are guarded by alive_ and generation_, timers bound the
 * connect and the negotiation, and every failure ends in hangUp.
 */
#include "network_port.hpp"

#include "app/error.hpp"
#include "pending_output.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace calvetor::capture {

// A host name looked up on a thread of its own, which owns this with the
// port; the port looks at it on a timer and may leave it behind.
struct HostLookup {
    // Guards done and endpoints: the lookup thread writes them and onLookupTick reads them.
    // Because the thread holds its own shared_ptr, release() can drop lookup_ while the thread
    // still writes into the block.
    std::mutex mutex;
    bool done = false;
    std::vector<SocketEndpoint> endpoints;
};

namespace {

using std::chrono::milliseconds;

// onLookupTick checks at this interval whether the thread is done; a name answered after 130 ms is
// taken on the seventh tick.
constexpr milliseconds kLookupPollInterval{20};

// Keep-alive probes after 20 s of silence, every 10 s, 3 of them: a server
// that is gone is noticed within a minute, and so is one that stopped
// taking what is sent.
constexpr int kKeepAliveIdleSeconds = 20;
constexpr int kKeepAliveIntervalSeconds = 10;
constexpr int kKeepAliveProbes = 3;
// Sent data left unacknowledged for 50 s drops the connection, the same span that keep-alive
// reaches on an idle line: 20 s plus 3 probes 10 s apart.
constexpr unsigned kUnacknowledgedLimitMs = 50'000;

bool wouldBlock(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Resolves to stream-socket addresses of any family, with the port always numeric. numericOnly
// accepts only a literal address, so the call never waits on a resolver. Any failure gives an
// empty list.
std::vector<SocketEndpoint> lookUp(const std::string& host, unsigned short port, bool numericOnly) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (numericOnly ? AI_NUMERICHOST : 0);
    addrinfo* found = nullptr;
    std::vector<SocketEndpoint> endpoints;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0)
        return endpoints;
    for (const addrinfo* entry = found; entry != nullptr; entry = entry->ai_next) {
        // Entries larger than sockaddr_storage are skipped, so the memcpy below cannot overrun.
        if (entry->ai_addrlen > sizeof(sockaddr_storage)) continue;
        SocketEndpoint endpoint;
        std::memcpy(&endpoint.address, entry->ai_addr, entry->ai_addrlen);
        endpoint.length = entry->ai_addrlen;
        endpoints.push_back(endpoint);
    }
    freeaddrinfo(found);
    return endpoints;
}

// Failures are ignored: the socket keeps the option it had.
void setOption(int fd, int level, int name, int value) {
    setsockopt(fd, level, name, &value, sizeof value);
}

void configureSocket(int fd) {
    setOption(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    setOption(fd, IPPROTO_TCP, TCP_KEEPIDLE, kKeepAliveIdleSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPINTVL, kKeepAliveIntervalSeconds);
    setOption(fd, IPPROTO_TCP, TCP_KEEPCNT, kKeepAliveProbes);
    setOption(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(kUnacknowledgedLimitMs));
    // An acknowledgement is one character that must not wait for more.
    setOption(fd, IPPROTO_TCP, TCP_NODELAY, 1);
}

} // namespace

NetworkPort::NetworkPort(EventLoop& loop, SerialPortListener& listener)
    : loop_(loop), listener_(listener),
      connectTimer_(loop.createTimer([this] { onConnectTimeout(); })),
      lookupTimer_(loop.createTimer([this] { onLookupTick(); })),
      negotiationTimer_(loop.createTimer([this] { onNegotiationTimeout(); })) {}

NetworkPort::~NetworkPort() {
    // Watches go before the descriptor they watch.
    readWatch_.reset();
    writeWatch_.reset();
    if (fd_ >= 0) ::close(fd_);
}

// close() comes first, so an exception from parseLineSettings leaves the port closed rather than
// half open with the old connection.
bool NetworkPort::open(const std::string& device, const LineSettings& settings) {
    close();
    const std::optional<NetworkAddress> address = parseNetworkAddress(device);
    if (!address) return false;
    if (address->protocol == NetworkProtocol::Rfc2217) line_ = parseLineSettings(settings.settings);
    address_ = *address;
    handshaking_ = settings.handshaking;
    telnet_ = TelnetComPortClient();
    lineSent_ = false;
    phase_ = Phase::LookingUp;
    // Tasks posted for an earlier open keep the old number and so do nothing.
    ++generation_;
    // The limit covers the lookup too: connecting() is true while LookingUp, so a slow name also
    // ends in hangUp after 5 s.
    connectTimer_->start(kConnectLimit);
    // Even a failure at once is told after open() has answered.
    loop_.post([this, alive = std::weak_ptr<bool>(alive_), generation = generation_] {
        if (!alive.expired() && generation == generation_ && phase_ == Phase::LookingUp)
            startLookup();
    });
    return true;
}

void NetworkPort::close() {
    release();
}

void NetworkPort::startLookup() {
    endpoints_ = lookUp(address_.host, address_.port, true);
    nextEndpoint_ = 0;
    if (!endpoints_.empty()) {
        connectNext();
        return;
    }
    // A name may take the resolver seconds: it is looked up beside the loop.
    lookup_ = std::make_shared<HostLookup>();
    // The thread copies host and port and never touches the port. If the port gives up lookup_
    // first, the result is simply dropped.
    std::thread([lookup = lookup_, host = address_.host, port = address_.port] {
        std::vector<SocketEndpoint> endpoints = lookUp(host, port, false);
        const std::scoped_lock lock(lookup->mutex);
        lookup->endpoints = std::move(endpoints);
        lookup->done = true;
    }).detach();
    // onLookupTick stops this once the result is in; release() stops it otherwise.
    lookupTimer_->start(kLookupPollInterval);
}

void NetworkPort::onLookupTick() {
    {
        const std::scoped_lock lock(lookup_->mutex);
        if (!lookup_->done) return;
        // An empty result makes connectNext fall straight through to hangUp.
        endpoints_ = std::move(lookup_->endpoints);
    }
    lookupTimer_->stop();
    lookup_.reset();
    nextEndpoint_ = 0;
    connectNext();
}

// Tries the host's addresses in turn until one takes the connection.
void NetworkPort::connectNext() {
    // Drops the socket of the previous attempt, which failed in onWritable.
    closeSocket();
    while (nextEndpoint_ < endpoints_.size()) {
        // The index advances before the attempt, so a failure reported later resumes with the next
        // address. For endpoints [IPv6, IPv4], a refused IPv6 connect leads onWritable back here
        // to try IPv4.
        const SocketEndpoint& endpoint = endpoints_[nextEndpoint_++];
        const int fd =
            socket(endpoint.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        // An address family the system cannot open is skipped.
        if (fd < 0) continue;
        configureSocket(fd);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&endpoint.address), endpoint.length) !=
                0 &&
            errno != EINPROGRESS) {
            ::close(fd);
            continue;
        }
        // Made or under way: the socket turns writable either way.
        fd_ = fd;
        phase_ = Phase::Connecting;
        readWatch_ = loop_.watchFd(fd_, FdDirection::Read, [this] { onReadable(); });
        // Nothing can be read before the connect completes; onConnected turns this watch on.
        readWatch_->setEnabled(false);
        writeWatch_ = loop_.watchFd(fd_, FdDirection::Write, [this] { onWritable(); });
        return;
    }
    // Reached when every address failed or there were none.
    hangUp();
}

void NetworkPort::onConnectTimeout() {
    connectTimer_->stop();
    // A port that already connected ignores the limit.
    if (connecting()) hangUp();
}

void NetworkPort::onWritable() {
    if (phase_ != Phase::Connecting) {
        sendPending();
        return;
    }
    int error = 0;
    socklen_t length = sizeof error;
    // SO_ERROR holds the outcome of the non-blocking connect; any error moves on to the next
    // address.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        connectNext();
        return;
    }
    onConnected();
}

void NetworkPort::onConnected() {
    phase_ = Phase::Connected;
    connectTimer_->stop();
    readWatch_->setEnabled(true);
    // sendPending turns the write watch back on only if bytes remain after the first send.
    writeWatch_->setEnabled(false);
    if (address_.protocol == NetworkProtocol::Rfc2217) {
        // The offers go before whatever was written while connecting.
        pending_.insert(0, telnet_.offers());
        // Bounds the wait for the server to take the COM-PORT option; decode stops the timer when
        // it does.
        negotiationTimer_->start(kNegotiationLimit);
    }
    sendPending();
    // sendPending may have hung up on a failed send, so Connected is told only to a port that
    // still stands.
    if (phase_ == Phase::Connected) tellListener([this] { listener_.DevComm_Connected(); });
}

void NetworkPort::onNegotiationTimeout() {
    negotiationTimer_->stop();
    // Nothing is noted if the line commands already went out or a notice was given before.
    if (lineSent_ || silenceNoted_) return;
    silenceNoted_ = true;
    tellListener([this] {
        // The limit is shown in whole seconds: 3000 ms gives "3 s".
        listener_.DevComm_Notice("the device server " + address_.hostAndPort() +
                                 " did not take the COM-PORT option within " +
                                 std::to_string(kNegotiationLimit.count() / 1000) +
                                 " s: its own line settings stay");
    });
}

void NetworkPort::onReadable() {
    std::string wire;
    std::array<char, 4096> buffer{};
    bool lost = false;
    // Each call reads at most 64 KiB, which is 16 full 4096-byte reads; the rest stays in the
    // socket for a later call.
    while (phase_ == Phase::Connected && wire.size() < kMaxReadAtOnce) {
        const ssize_t count = ::recv(fd_, buffer.data(), buffer.size(), 0);
        if (count > 0) {
            wire.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && wouldBlock(errno)) {
            break;
        } else {
            lost = true; // closed by the server, reset, or given up by keep-alive
            break;
        }
    }
    std::vector<int> lineErrors;
    // Data that came before a loss is still decoded and delivered before hangUp.
    decode(wire, lineErrors);
    // What came before the loss is handed on first.
    if (!received_.empty() && !tellListener([this] { listener_.DevComm_Receive(); })) return;
    for (const int code : lineErrors)
        if (!tellListener([this, code] { listener_.DevComm_CommEvent(code); })) return;
    if (lost) hangUp();
}

void NetworkPort::decode(std::string_view bytes, std::vector<int>& lineErrors) {
    if (address_.protocol == NetworkProtocol::RawTcp) {
        received_.append(bytes);
        return;
    }
    std::string answers;
    // Telnet commands are taken out of the stream; the client's answers go into `answers` to be
    // queued for sending.
    TelnetComPortClient::Received decoded = telnet_.receive(bytes, answers);
    received_ += decoded.data;
    lineErrors = std::move(decoded.lineErrors);
    // The first time the server accepts the option, the line commands are sent once and the
    // negotiation notice is called off.
    if (telnet_.comPortAccepted() && !lineSent_) {
        answers += TelnetComPortClient::lineCommands(line_, handshaking_);
        lineSent_ = true;
        negotiationTimer_->stop();
    }
    queueWire(answers);
}

void NetworkPort::discardOutput() {
    pending_.clear();
    // Only the local queue exists, so nothing is left to send and the write watch can rest.
    if (writeWatch_) writeWatch_->setEnabled(false);
}

std::string NetworkPort::readAll() {
    return std::exchange(received_, {});
}

void NetworkPort::write(std::string_view text) {
    if (!isOpen())
        throw Error(codes::kPortNotOpen, kProgramSource,
                    "Operation valid only when the port is open");
    // Both the bound and the queue use the bytes as they go on the wire, escaped for RFC 2217.
    const std::string wire =
        address_.protocol == NetworkProtocol::Rfc2217 ? telnet::escaped(text) : std::string(text);
    // A write that does not fit is refused whole and nothing is queued: with 60 KiB pending, a 5
    // KiB write makes 65 KiB, over the 64 KiB bound.
    if (pending_.size() + wire.size() > kMaxPendingOutput)
        throw Error(codes::kTransmitBufferFull, kProgramSource,
                    "Transmit buffer full: " + std::to_string(text.size()) +
                        " characters not sent, " + std::to_string(pending_.size()) +
                        " still waiting for the device server");
    // While connecting, sendPending returns at once and the bytes wait for onConnected.
    pending_ += wire;
    sendPending();
}

// Negotiation answers of a server that does not read are dropped beyond the
// bound, so that it cannot make them grow.
void NetworkPort::queueWire(std::string_view bytes) {
    if (bytes.empty() || pending_.size() + bytes.size() > kMaxPendingOutput) return;
    pending_.append(bytes);
    sendPending();
}

void NetworkPort::sendPending() {
    // Nothing is sent before the connection stands.
    if (phase_ != Phase::Connected) return;
    // MSG_NOSIGNAL: a server gone away must not end the program by SIGPIPE.
    if (!sendPendingOutput(pending_, [this](const char* data, std::size_t size) {
            return ::send(fd_, data, size, MSG_NOSIGNAL);
        })) {
        hangUp();
        return;
    }
    // The write watch stays on only while bytes remain, so a writable socket with nothing to send
    // does not wake the loop.
    writeWatch_->setEnabled(!pending_.empty());
}

void NetworkPort::hangUp() {
    release();
    // The HangUp is told later, and only if the port still exists, was not reopened in between and
    // is still closed.
    loop_.post([this, alive = std::weak_ptr<bool>(alive_), generation = generation_] {
        if (!alive.expired() && generation == generation_ && !isOpen()) listener_.DevComm_HangUp();
    });
}

void NetworkPort::release() {
    // A second call does nothing, so hangUp after close() is harmless.
    if (phase_ == Phase::Closed) return;
    connectTimer_->stop();
    lookupTimer_->stop();
    negotiationTimer_->stop();
    lookup_.reset();
    closeSocket();
    endpoints_.clear();
    pending_.clear();
    received_.clear();
    phase_ = Phase::Closed;
}

// The watches go after the work in hand, as one of them may be running.
void NetworkPort::closeSocket() {
    if (fd_ < 0) return;
    readWatch_->setEnabled(false);
    writeWatch_->setEnabled(false);
    // The watches are destroyed only when this empty task runs, which is after any watch callback
    // now running has returned.
    loop_.post([watches = std::pair(std::move(readWatch_), std::move(writeWatch_))] {});
    ::close(fd_);
    fd_ = -1;
}

template <typename Call> bool NetworkPort::tellListener(Call call) {
    // The snapshot is taken before the call. Afterwards generation_ and isOpen() are read only
    // once alive shows the port still exists.
    const std::weak_ptr<bool> alive = alive_;
    const unsigned generation = generation_;
    call();
    return !alive.expired() && generation == generation_ && isOpen();
}

} // namespace calvetor::capture
