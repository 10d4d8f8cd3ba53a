/*
 * Builds the "Connected" label of a port name: host and port for a valid network address, "COM"
 * plus a bare number, otherwise the trimmed name itself.
 */
#include "port_directory.hpp"

#include "app/text.hpp"
#include "network_address.hpp"
#include "system_port_directory.hpp"

namespace calvetor::capture {

std::string connectedLabel(const std::string& commPort) {
    const std::string name = trim(commPort);
    if (const auto server = parseNetworkAddress(name)) return "Connected: " + server->hostAndPort();
    return isComPortNumber(name) ? "Connected: COM" + name : "Connected: " + name;
}

} // namespace calvetor::capture
