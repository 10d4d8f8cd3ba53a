// Ports on the network: a CommPort value "rfc2217://HOST:PORT" names a serial
// device server spoken to with Telnet and its COM-PORT option (the line
// settings travel with the connection), "tcp://HOST:PORT" one that passes
// raw bytes (the line settings are the server's own).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace calvetor::capture {

enum class NetworkProtocol { Rfc2217, RawTcp };

struct NetworkAddress {
    NetworkProtocol protocol = NetworkProtocol::RawTcp;
    std::string host; // a name, an IPv4 address, or an IPv6 address without brackets
    unsigned short port = 0;

    // "HOST:PORT" (IPv6 in brackets), as labels and messages show it.
    std::string hostAndPort() const;
    // The same server port, whichever protocol: host names compare without
    // letter case.
    bool sameServerPort(const NetworkAddress& other) const;
};

// The text starts with a network scheme (case ignored), whether or not the
// rest is valid.
bool isNetworkPortName(std::string_view commPort);

// The address of a trimmed "rfc2217://HOST:PORT" or "tcp://HOST:PORT" (an
// IPv6 host in brackets); nullopt for any other text, for a port outside 1 to
// 65535 and for a host with blanks, controls, "/" or "@".
std::optional<NetworkAddress> parseNetworkAddress(std::string_view commPort);

} // namespace calvetor::capture
