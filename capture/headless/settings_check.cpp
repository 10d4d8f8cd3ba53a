#include "settings_check.hpp"

#include "channels/port_problem.hpp"
#include "port_checks.hpp"
#include "settings/connection_types.hpp"

#include <filesystem>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

std::string userName() {
    if (const struct passwd* account = getpwuid(geteuid())) return account->pw_name;
    return std::to_string(geteuid());
}

// What stands between this user and the device, or "" when it may be
// opened. Group membership is read at login, so the advice says to log in
// again (or restart the service, whose account it is).
std::string accessProblem(const std::string& device) {
    if (access(device.c_str(), R_OK | W_OK) == 0) return "";
    struct stat status {};
    std::string group;
    if (stat(device.c_str(), &status) == 0)
        if (const struct group* owner = getgrgid(status.st_gid)) group = owner->gr_name;
    if (group.empty()) return "no permission to open it";
    const std::string user = userName();
    return "no permission to open it (add user " + user + " to group " + group +
           ": sudo usermod -aG " + group + " " + user +
           ", then log in again or restart the service)";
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
            const std::string problem = record.DeviceActive() ? serverProblem(*server) : "";
            portState = !record.DeviceActive() ? "network port"
                        : problem.empty()      ? "server answers"
                                               : "server does not answer: " + problem;
            if (server->protocol == NetworkProtocol::RawTcp)
                portState += "; line settings are the device server's";
            portUsable = problem.empty();
        } else if (ports.exists(record.CommPort())) {
            std::string problem = accessProblem(device);
            if (problem.empty() && portAccessOf(device, true).problem == PortProblem::Busy)
                problem = "used by another program";
            portState = problem.empty() ? "present" : "present, " + problem;
            portUsable = problem.empty();
        }
        std::string destination = ConnectionTypeName(record.EMRConnectType());
        bool destinationUsable = true;
        if (record.EMRConnectType() == 0) {
            destination += " " + record.OutputFilePath();
            destinationUsable = std::filesystem::is_directory(record.OutputFilePath());
            if (!destinationUsable) destination += " (missing)";
        }
        out << "Device " << index + 1 << ": " << (record.DeviceActive() ? "on" : "off") << ", "
            << record.DeviceName() << ", port " << record.CommPort() << " -> "
            << (device.empty() ? "(none)" : device) << " (" << portState << "), " << destination
            << "\n";
        if (record.DeviceActive() && !(portUsable && destinationUsable)) usable = false;
    }
    for (const std::string& warning : sharedPortWarnings(program))
        out << warning << "\n";
    return usable;
}

} // namespace calvetor::capture
