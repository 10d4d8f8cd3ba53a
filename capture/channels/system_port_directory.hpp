// Port names on Linux. A CommPort value is a COM number, a device path or a
// network port (network_address.hpp);
// number n names the device of key "COM<n>" in the INI file's [Ports]
// section, else /dev/ttyS<n-1>, so a site maps the numbers the panels offer
// to its adapters' stable names (/dev/serial/by-id/...).
#pragma once

#include "port_directory.hpp"
#include "settings/ini_file.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

inline constexpr std::string_view kPortsSection = "Ports";

// A trimmed CommPort value of decimal digits only is a COM number.
bool isComPortNumber(std::string_view commPort);

class SystemPortDirectory final : public PortDirectory {
  public:
    // Reads [Ports] at every lookup, so an edited file counts at once.
    explicit SystemPortDirectory(const IniFile& ini) : ini_(ini) {}

    // A number as above ("" for 0 or a number out of range); an absolute
    // path or a valid network port name as it stands; "" for anything else,
    // so that nothing depends on the working folder.
    std::string devicePath(const std::string& commPort) const override;
    // A character device, or a valid network port name (whether its server
    // answers is the port's to find out, without blocking).
    bool exists(const std::string& commPort) const override;
    // The same character device (st_rdev); when either name leads to none,
    // the same path once links are resolved; network ports on the same host
    // and port. Empty names are never the same.
    bool sameDevice(const std::string& a, const std::string& b) const override;

  private:
    const IniFile& ini_;
};

// A serial device the system offers.
struct SerialPortEntry {
    std::string path;   // the name to put into CommPort or [Ports]
    std::string device; // the device node it leads to
};

// The serial devices present: the stable names of /dev/serial/by-id/ first,
// then the ttyS, ttyUSB, ttyACM and ttyAMA nodes, each group in name order
// (ttyS2 before ttyS10). A ttyS node is listed only when sysfs reports a UART
// behind it (its "type" other than 0): the kernel creates ttyS0 to ttyS3 and
// more whether or not the hardware exists, and asking sysfs needs no open,
// which on a real port would raise its modem lines. The folders can be
// replaced for tests.
std::vector<SerialPortEntry> listSerialPorts(const std::string& devFolder = "/dev/",
                                             const std::string& sysTtyFolder = "/sys/class/tty/");

// One line per entry: the path, and " -> " the device when it differs.
std::string portListText(const std::vector<SerialPortEntry>& ports);

} // namespace calvetor::capture
