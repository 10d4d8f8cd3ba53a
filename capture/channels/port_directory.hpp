// Port names as the settings hold them: a COM number, as the panels' list
// offers ("1" to "40"), a device path, or a network port. Number n names the device of key
// "COM<n>" in the INI file's [Ports] section, else /dev/ttyS<n-1>.
#pragma once

#include <string>

namespace calvetor::capture {

class PortDirectory {
  public:
    virtual ~PortDirectory() = default;
    // The device path a CommPort value leads to ("" for an empty value).
    virtual std::string devicePath(const std::string& commPort) const = 0;
    // CommPortExists: the name leads to a character device.
    virtual bool exists(const std::string& commPort) const = 0;
    // Both names lead to the same device (or, when either is missing, to
    // the same path).
    virtual bool sameDevice(const std::string& a, const std::string& b) const = 0;
};

// The text of state 1: "Connected: COM" + number, "Connected: " + HOST:PORT
// of a network port, or "Connected: " + path.
std::string connectedLabel(const std::string& commPort);

} // namespace calvetor::capture
