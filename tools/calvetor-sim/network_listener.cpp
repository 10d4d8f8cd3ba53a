/*
 * Serves the simulated instrument on a TCP port to one client at a time, either passing bytes
 * through unchanged or speaking Telnet with the COM-PORT option. The constructor parses the URL
 * and opens a non-blocking listening socket. programPresent() accepts a waiting client lazily, and
 * receive(), send() and waitDescriptor() then work on that connection. In Telnet mode receive()
 * runs incoming bytes through decoder_, whose callbacks answerOption() and confirm() write replies
 * straight onto the socket, while send() escapes outgoing data. A closed or failed connection is
 * dropped, and a later call accepts the next client.
 */
#include "network_listener.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace calvetor::sim {
namespace {

using namespace telnet;

// The server's answer to a COM-PORT command carries its code plus this.
constexpr unsigned char kServerOffset = 100;
// Highest COM-PORT command code that confirm() answers; a larger code gets no reply.
constexpr unsigned char kLastClientCommand = 12;

// Schemes recognised by isNetworkUrl() and stripped by the constructor before the HOST:PORT part
// is parsed.
constexpr std::string_view kRfc2217 = "rfc2217://";
constexpr std::string_view kTcp = "tcp://";

[[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error(what + ": " + std::strerror(errno));
}

// HOST:PORT, the host numeric and an IPv6 one in brackets.
addrinfo* numericAddress(std::string_view hostAndPort, const std::string& url) {
    // The last colon splits host from port, so colons inside an IPv6 address stay in the host:
    // "[::1]:5000" gives host "::1" and port "5000".
    const std::size_t colon = hostAndPort.rfind(':');
    if (colon == std::string_view::npos) throw std::invalid_argument("no port in " + url);
    std::string host(hostAndPort.substr(0, colon));
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    const std::string port(hostAndPort.substr(colon + 1));
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr)
        throw std::invalid_argument("not a numeric HOST:PORT: " + url);
    // The caller owns the list and must release it with freeaddrinfo; only its first entry is
    // used.
    return found;
}

} // namespace

bool NetworkListener::isNetworkUrl(const std::string& url) {
    return url.starts_with(kRfc2217) || url.starts_with(kTcp);
}

NetworkListener::NetworkListener(const std::string& url) : url_(url) {
    if (!isNetworkUrl(url)) throw std::invalid_argument("not rfc2217:// or tcp://: " + url);
    telnet_ = url.starts_with(kRfc2217);
    const std::string_view rest = std::string_view(url).substr((telnet_ ? kRfc2217 : kTcp).size());
    addrinfo* address = numericAddress(rest, url);
    // Non-blocking, so accept4() in programPresent() returns at once when no client is waiting.
    listener_ = socket(address->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    if (listener_ < 0 ||
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse) != 0 ||
        bind(listener_, address->ai_addr, address->ai_addrlen) != 0 || listen(listener_, 1) != 0) {
        // Saved because freeaddrinfo and close may overwrite errno before fail() reads it for the
        // message.
        const int error = errno;
        freeaddrinfo(address);
        if (listener_ >= 0) close(listener_);
        errno = error;
        fail("listen on " + url);
    }
    freeaddrinfo(address);
}

NetworkListener::~NetworkListener() {
    dropConnection();
    close(listener_);
}

bool NetworkListener::programPresent() {
    if (connection_ < 0) {
        connection_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection_ >= 0) {
            const int noDelay = 1;
            setsockopt(connection_, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
            // A fresh decoder for each client, so a Telnet command left half-read by the last
            // client cannot spill into the next.
            decoder_ = telnet::StreamDecoder();
        }
    }
    return connection_ >= 0;
}

int NetworkListener::waitDescriptor() {
    // With no client, the listener turns readable when one connects, which wakes the caller to
    // call programPresent().
    return connection_ >= 0 ? connection_ : listener_;
}

void NetworkListener::dropConnection() {
    if (connection_ >= 0) close(connection_);
    connection_ = -1;
}

std::string NetworkListener::receive() {
    if (!programPresent()) return {};
    std::string wire;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = recv(connection_, buffer.data(), buffer.size(), 0);
        if (count > 0) {
            wire.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) continue;
        // Zero means the client closed, and any error other than would-block also ends the
        // connection; the bytes already read are still returned.
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) dropConnection();
        break;
    }
    return telnet_ ? decode(wire) : wire;
}

std::size_t NetworkListener::send(std::string_view bytes) {
    if (!programPresent()) return 0;
    const std::string wire = telnet_ ? escaped(bytes) : std::string(bytes);
    std::size_t sent = 0;
    // Escaped data goes whole: the program reads it in any pieces.
    while (sent < wire.size()) {
        const ssize_t count =
            ::send(connection_, wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (sent == 0 && count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return 0;
        } else if (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
            dropConnection();
            return 0;
        }
    }
    // Reports the caller's unescaped count, not the wire length, so callers never see the
    // escaping.
    return bytes.size();
}

std::string NetworkListener::decode(std::string_view wire) {
    return decoder_.decode(
        wire, [this](unsigned char verb, unsigned char option) { answerOption(verb, option); },
        [this](std::string_view payload) { confirm(payload); });
}

// A COM-PORT command is confirmed with the value asked for.
void NetworkListener::confirm(std::string_view payload) {
    // Ignores payloads shorter than option plus code, other options, and codes above
    // kLastClientCommand.
    if (payload.size() < 2 || static_cast<unsigned char>(payload[0]) != kComPortOption ||
        static_cast<unsigned char>(payload[1]) > kLastClientCommand)
        return;
    // Echoes the value bytes with the code raised by kServerOffset: code 1 with four value bytes
    // comes back as code 101 with the same four bytes.
    const std::string answer = subnegotiation(
        kComPortOption, static_cast<unsigned char>(payload[1] + kServerOffset), payload.substr(2));
    ::send(connection_, answer.data(), answer.size(), MSG_NOSIGNAL);
}

// A client's request is granted for binary transfer, no go-aheads and the
// COM-PORT option, refused for anything else; a refusal is not answered.
void NetworkListener::answerOption(unsigned char verb, unsigned char option) {
    // Answers only WILL and DO, taking any verb but WILL as DO: WILL BINARY gets DO, DO COM-PORT
    // gets WONT because COM-PORT is granted only on WILL, and WILL of any other option gets DONT.
    if (verb == kWont || verb == kDont) return;
    const bool granted = option == kBinary || option == kSuppressGoAhead ||
                         (option == kComPortOption && verb == kWill);
    const unsigned char answer =
        verb == kWill ? (granted ? kDo : kDont) : (granted ? kWill : kWont);
    const std::string text = command(answer, option);
    ::send(connection_, text.data(), text.size(), MSG_NOSIGNAL);
}

} // namespace calvetor::sim
