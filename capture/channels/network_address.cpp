#include "network_address.hpp"

#include "app/text.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

namespace calvetor::capture {
namespace {

constexpr std::array<std::pair<std::string_view, NetworkProtocol>, 2> kSchemes = {{
    {"rfc2217://", NetworkProtocol::Rfc2217},
    {"tcp://", NetworkProtocol::RawTcp},
}};

std::optional<NetworkProtocol> schemeOf(std::string_view text) {
    for (const auto& [scheme, protocol] : kSchemes)
        if (text.size() >= scheme.size() && equalsNoCase(text.substr(0, scheme.size()), scheme))
            return protocol;
    return std::nullopt;
}

std::string_view withoutScheme(std::string_view text) {
    // Called only after schemeOf matched, so "://" is present and find never yields npos.
    return text.substr(text.find("://") + 3);
}

bool usableHost(std::string_view host) {
    return !host.empty() && std::none_of(host.begin(), host.end(), [](char c) {
        const auto code = static_cast<unsigned char>(c);
        return code <= ' ' || code >= 0x7F || c == '/' || c == '@' || c == '[' || c == ']';
    });
}

std::optional<unsigned short> portNumber(std::string_view text) {
    unsigned value = 0;
    const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign or spaces; an empty field, trailing text ("80x"), 0 or a value
    // above 65535 ("65536") all give nullopt.
    if (text.empty() || failure != std::errc() || end != text.data() + text.size() || value == 0 ||
        value > 65535)
        return std::nullopt;
    return static_cast<unsigned short>(value);
}

} // namespace

std::string NetworkAddress::hostAndPort() const {
    // A colon marks an IPv6 literal, which is bracketed: host "::1" with port 23 gives "[::1]:23".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

bool NetworkAddress::sameServerPort(const NetworkAddress& other) const {
    return port == other.port && equalsNoCase(host, other.host);
}

bool isNetworkPortName(std::string_view commPort) {
    return schemeOf(trim(commPort)).has_value();
}

std::optional<NetworkAddress> parseNetworkAddress(std::string_view commPort) {
    const std::string text = trim(commPort);
    const std::optional<NetworkProtocol> protocol = schemeOf(text);
    if (!protocol) return std::nullopt;
    const std::string_view rest = withoutScheme(text);

    std::string_view host;
    std::string_view port;
    // Bracketed form: "[fe80::1]:4000" gives host "fe80::1" and port "4000"; the closing bracket
    // must be followed by a colon, and the host inside must hold one.
    if (rest.starts_with('[')) {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos || rest.substr(close + 1, 1) != ":")
            return std::nullopt;
        host = rest.substr(1, close - 1);
        port = rest.substr(close + 2);
        if (host.find(':') == std::string_view::npos) return std::nullopt;
    } else {
        const std::size_t colon = rest.rfind(':');
        if (colon == std::string_view::npos) return std::nullopt;
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (host.find(':') != std::string_view::npos) return std::nullopt;
    }
    const std::optional<unsigned short> number = portNumber(port);
    if (!number || !usableHost(host)) return std::nullopt;
    return NetworkAddress{*protocol, std::string(host), *number};
}

} // namespace calvetor::capture
