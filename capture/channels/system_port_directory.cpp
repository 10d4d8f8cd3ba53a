/*
 * Maps CommPort values to device paths and lists the serial devices present. devicePath keeps a
 * valid network name, turns a COM number into its [Ports] entry or /dev/ttyS(n-1), and keeps an
 * absolute path. exists and sameDevice judge by that path: servers by host and port, character
 * devices by device number, other paths after resolving links. listSerialPorts gives by-id links
 * first, then tty nodes by family, each in natural order.
 */
#include "system_port_directory.hpp"

#include "app/text.hpp"
#include "network_address.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sys/stat.h>
#include <tuple>
#include <utility>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;

// The device number of the character device `path` leads to.
std::optional<dev_t> characterDevice(const std::string& path) {
    struct stat status {};
    // An empty path is refused before stat; a regular file or a folder at the path counts as no
    // device.
    if (path.empty() || stat(path.c_str(), &status) != 0 || !S_ISCHR(status.st_mode))
        return std::nullopt;
    return status.st_rdev;
}

std::string resolved(const std::string& path) {
    std::error_code unknown;
    const fs::path canonical = fs::weakly_canonical(path, unknown);
    // Links are resolved where they exist; on an error the path is only normalised lexically, so
    // "/dev/./ttyS0" gives "/dev/ttyS0".
    return unknown ? fs::path(path).lexically_normal().string() : canonical.string();
}

// The number that ends a name, and where it starts.
std::pair<std::size_t, unsigned long> trailingNumber(const std::string& name) {
    // For "ttyUSB12" this gives start 6 and number 12. A name without digits gives start equal to
    // its size and number 0.
    std::size_t start = name.size();
    while (start > 0 && name[start - 1] >= '0' && name[start - 1] <= '9')
        --start;
    unsigned long number = 0;
    std::from_chars(name.data() + start, name.data() + name.size(), number);
    return {start, number};
}

// Sorts "ttyS2" before "ttyS10": by prefix, then by the number that ends it.
bool naturalOrder(const std::string& a, const std::string& b) {
    const auto [startA, numberA] = trailingNumber(a);
    const auto [startB, numberB] = trailingNumber(b);
    // The full name decides when prefix and number tie, so "ttyS01" and "ttyS1" still have a
    // strict order.
    return std::tuple(std::string_view(a).substr(0, startA), numberA, a) <
           std::tuple(std::string_view(b).substr(0, startB), numberB, b);
}

// The entries of `folder` named `prefix` and a number (every entry for an
// empty prefix), in natural order.
std::vector<std::string> sortedNames(const fs::path& folder, const std::string& prefix) {
    std::vector<std::string> names;
    std::error_code unknown;
    // A missing or unreadable folder gives an empty list rather than an error.
    for (fs::directory_iterator item(folder, unknown), end; !unknown && item != end;
         item.increment(unknown)) {
        const std::string name = item->path().filename().string();
        // The digits must begin right after the prefix, so "ttyS" alone and "ttySx1" are left out.
        if (prefix.empty() || (name.starts_with(prefix) && name.size() > prefix.size() &&
                               trailingNumber(name).first == prefix.size()))
            names.push_back(name);
    }
    std::sort(names.begin(), names.end(), naturalOrder);
    return names;
}

// What sysfs says of a ttyS node: a UART type other than 0 (PORT_UNKNOWN).
bool hasUart(const std::string& sysTtyFolder, const std::string& name) {
    std::ifstream typeFile(sysTtyFolder + name + "/type");
    int type = 0;
    // A missing file or unreadable content counts as no UART, so the node is not listed.
    return typeFile >> type && type != 0;
}

// A network port name as it stands when it is valid.
std::string validNetworkName(const std::string& name) {
    return parseNetworkAddress(name) ? name : std::string();
}

} // namespace

bool isComPortNumber(std::string_view commPort) {
    const std::string text = trim(commPort);
    // Blanks around the text are ignored: "007" counts as a number, while "" and " " do not.
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string SystemPortDirectory::devicePath(const std::string& commPort) const {
    const std::string name = trim(commPort);
    if (isNetworkPortName(name)) return validNetworkName(name);
    if (isComPortNumber(name)) {
        unsigned number = 0;
        const auto [end, failure] = std::from_chars(name.data(), name.data() + name.size(), number);
        // "0" and a number too large for unsigned lead to no path.
        if (failure != std::errc() || number == 0) return {};
        const std::string mapped =
            trim(ini_.GetString(kPortsSection, "COM" + std::to_string(number)));
        if (isNetworkPortName(mapped)) return validNetworkName(mapped);
        // An absent or empty COM3 entry gives /dev/ttyS2.
        return mapped.empty() ? "/dev/ttyS" + std::to_string(number - 1) : mapped;
    }
    // A relative name leads to no path.
    return name.starts_with('/') ? name : std::string();
}

bool SystemPortDirectory::exists(const std::string& commPort) const {
    const std::string path = devicePath(commPort);
    // A valid network address counts as existing without any contact with the server.
    return parseNetworkAddress(path) || characterDevice(path);
}

bool SystemPortDirectory::sameDevice(const std::string& a, const std::string& b) const {
    const std::string pathA = devicePath(a);
    const std::string pathB = devicePath(b);
    // An empty path never matches, not even another empty one.
    if (pathA.empty() || pathB.empty()) return false;
    const auto serverA = parseNetworkAddress(pathA);
    const auto serverB = parseNetworkAddress(pathB);
    // A network port and a local device are never the same.
    if (serverA || serverB) return serverA && serverB && serverA->sameServerPort(*serverB);
    const auto deviceA = characterDevice(pathA);
    const auto deviceB = characterDevice(pathB);
    if (deviceA && deviceB) return *deviceA == *deviceB;
    return resolved(pathA) == resolved(pathB);
}

std::vector<SerialPortEntry> listSerialPorts(const std::string& devFolder,
                                             const std::string& sysTtyFolder) {
    std::vector<SerialPortEntry> ports;
    const fs::path byId = fs::path(devFolder) / "serial" / "by-id";
    for (const std::string& name : sortedNames(byId, "")) {
        const std::string path = (byId / name).string();
        // A by-id link keeps its own path and the device it resolves to.
        if (characterDevice(path)) ports.push_back({path, resolved(path)});
    }
    for (const std::string prefix : {"ttyS", "ttyUSB", "ttyACM", "ttyAMA"}) {
        for (const std::string& name : sortedNames(devFolder, prefix)) {
            const std::string path = (fs::path(devFolder) / name).string();
            if (!characterDevice(path)) continue;
            // ttyS nodes are kept only when sysfs reports a UART type for them.
            if (prefix == "ttyS" && !hasUart(sysTtyFolder, name)) continue;
            ports.push_back({path, path});
        }
    }
    return ports;
}

std::string portListText(const std::vector<SerialPortEntry>& ports) {
    std::string text;
    for (const SerialPortEntry& port : ports) {
        text += port.path;
        // Only entries whose device differs from their path, such as by-id links, show an arrow.
        if (port.device != port.path) text += " -> " + port.device;
        text += '\n';
    }
    return text;
}

} // namespace calvetor::capture
