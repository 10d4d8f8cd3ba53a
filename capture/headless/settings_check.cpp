/*
 * Checks each channel's settings against this machine for `--check`. `CheckChannels` resolves each
 * channel's port through the program's port directory. It then asks either `serverProblem` whether
 * a network device server answers, or `openProblem` whether the local device can be opened. It
 * also checks a file destination's folder and prints one line per channel. The shared-port
 * warnings follow and do not change the result.
 */
#include "settings_check.hpp"

#include "channels/port_problem.hpp"
#include "channels/termios_port.hpp"
#include "port_checks.hpp"
#include "settings/connection_types.hpp"

#include <cstring>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

std::string userName() {
    // Falls back to the numeric effective user id when the account has no passwd entry, so the
    // advice still names a user.
    if (const struct passwd* account = getpwuid(geteuid())) return account->pw_name;
    return std::to_string(geteuid());
}

// What keeps this user from the device found by opening it as the channel's
// port does, or "" when it may be opened. Group membership is read at
// login, so the advice says to log in again (or restart the service, whose
// account it is).
std::string openProblem(const std::string& device) {
    // The probe's problem kinds take precedence; with `None`, a nonzero error is reported as the
    // raw system message before any check for another writer.
    const PortAccess access = TermiosPort::probe(device);
    switch (access.problem) {
    case PortProblem::Missing:
        return "gone when opened";
    case PortProblem::NoPermission: {
        if (access.group.empty()) return "no permission to open it";
        const std::string user = userName();
        return "no permission to open it (add user " + user + " to group " + access.group +
               ": sudo usermod -aG " + access.group + " " + user +
               ", then log in again or restart the service)";
    }
    case PortProblem::Busy:
        return "used by another program";
    case PortProblem::None:
        break;
    }
    if (access.error != 0) return std::string("cannot be opened: ") + std::strerror(access.error);
    // Open, but not locked by the program that has it: both would read
    // the instrument's messages.
    return heldOpenForWriting(device) ? "used by another program" : "";
}

} // namespace

bool CheckChannels(CaptureProgram& program, std::ostream& out) {
    bool usable = true;
    const PortDirectory& ports = program.ports();
    for (int index = 0; index < kChannelCount; ++index) {
        const clsCommParams& record = program.record(index);
        const std::string device = ports.devicePath(record.CommPort());
        std::string portState = "missing";
        bool portUsable = false;
        if (const auto server = parseNetworkAddress(device)) {
            // Only an active channel's server is contacted; an inactive one reports "network port"
            // with an empty problem, so it counts as usable.
            const std::string problem = record.DeviceActive() ? serverProblem(*server) : "";
            portState = !record.DeviceActive() ? "network port"
                        : problem.empty()      ? "server answers"
                                               : "server does not answer: " + problem;
            if (server->protocol == NetworkProtocol::RawTcp)
                portState += "; line settings are the device server's";
            portUsable = problem.empty();
        } else if (ports.exists(record.CommPort())) {
            const std::string problem = openProblem(device);
            portState = problem.empty() ? "present" : "present, " + problem;
            portUsable = problem.empty();
        }
        std::string destination = ConnectionTypeName(record.EMRConnectType());
        bool destinationUsable = true;
        // Connection type 0 writes into a folder, which must already exist; other types are only
        // named here.
        if (record.EMRConnectType() == 0) {
            destination += " " + record.OutputFilePath();
            destinationUsable = std::filesystem::is_directory(record.OutputFilePath());
            if (!destinationUsable) destination += " (missing)";
        }
        out << "Device " << index + 1 << ": " << (record.DeviceActive() ? "on" : "off") << ", "
            << record.DeviceName() << ", port " << record.CommPort() << " -> "
            << (device.empty() ? "(none)" : device) << " (" << portState << "), " << destination
            << "\n";
        // Only a channel that is on can make the check fail: an off channel with a missing port is
        // printed but leaves `usable` true.
        if (record.DeviceActive() && !(portUsable && destinationUsable)) usable = false;
    }
    for (const std::string& warning : sharedPortWarnings(program))
        out << warning << "\n";
    return usable;
}

} // namespace calvetor::capture
