/*
 * Answers two `--check` questions about a channel's port. `serverProblem` resolves a network
 * address and tries each resolved address in turn with `tryConnect`, stopping at the first that
 * connects. `sharedPortWarnings` collects other program folders: the parent folder and its
 * subfolders that hold a settings file. It reads each one's settings and port directory, then
 * compares every active channel's device with every active port there through this program's
 * `sameDevice`.
 */
#include "port_checks.hpp"

#include "app/text.hpp"
#include "channels/system_port_directory.hpp"
#include "settings/equipment.hpp"
#include "settings/ini_file.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace calvetor::capture {
namespace {

namespace fs = std::filesystem;

// The outcome of one non-blocking connection attempt: "" when it was made.
std::string tryConnect(const addrinfo& entry, std::chrono::milliseconds limit) {
    // The socket is non-blocking so that `connect` returns at once and the wait is bounded by
    // `poll` with `limit`; once made, the socket is closed on every path below.
    const int fd = socket(entry.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::strerror(errno);
    int error = 0;
    if (connect(fd, entry.ai_addr, entry.ai_addrlen) != 0) {
        error = errno;
        if (error == EINPROGRESS) {
            pollfd watch{fd, POLLOUT, 0};
            socklen_t length = sizeof error;
            // A `poll` result of 0 (not writable within `limit`) or -1 is reported as a time-out;
            // otherwise `SO_ERROR` holds the finished connection's own result, 0 when it
            // succeeded.
            if (poll(&watch, 1, static_cast<int>(limit.count())) <= 0)
                error = ETIMEDOUT;
            else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
        }
    }
    close(fd);
    return error == 0 ? "" : std::strerror(error);
}

// The active channels' ports of the program folder `folder`.
std::vector<std::string> activePorts(const IniFile& ini) {
    std::vector<std::string> ports;
    // Settings sections number channels from 1, so channel index 0 reads section "1"; a channel
    // counts only when it is active and names a non-blank port.
    for (int device = 1; device <= kChannelCount; ++device) {
        const std::string section = std::to_string(device);
        const std::string port = trim(ini.GetString(section, "CommPort"));
        if (IsYes(ini.GetString(section, "DeviceActive")) && !port.empty()) ports.push_back(port);
    }
    return ports;
}

std::vector<std::string> otherProgramFolders(const std::string& ownFolder) {
    std::vector<std::string> folders;
    std::error_code unknown;
    // Errors are kept in `unknown` rather than thrown; the canonical form lets `own` be compared
    // with the candidate paths built from its parent.
    const fs::path own = fs::weakly_canonical(ownFolder, unknown);
    const fs::path parent = own.parent_path();
    const auto take = [&](const fs::path& folder) {
        if (folder != own && fs::exists(folder / ProgramPaths::kIniName, unknown))
            folders.push_back(folder.string());
    };
    take(parent);
    // Each subfolder of the parent becomes a candidate, with its own folder excluded by `take`;
    // the loop ends at the first iteration error and keeps what was found so far.
    for (fs::directory_iterator entry(parent, unknown), end; !unknown && entry != end;
         entry.increment(unknown))
        if (entry->is_directory(unknown)) take(entry->path());
    return folders;
}

} // namespace

std::string serverProblem(const NetworkAddress& server, std::chrono::milliseconds limit) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    // `AI_NUMERICSERV` is set because the service is the port number as text, so no service-name
    // lookup happens.
    if (const int failure =
            getaddrinfo(server.host.c_str(), std::to_string(server.port).c_str(), &hints, &found);
        failure != 0)
        return std::string("unknown host: ") + gai_strerror(failure);
    // The problem stays "no address" if resolution gave no entries; otherwise it holds the last
    // attempt's failure, or "" once an address connects, which ends the loop.
    std::string problem = "no address";
    for (const addrinfo* entry = found; entry != nullptr && !problem.empty();
         entry = entry->ai_next)
        problem = tryConnect(*entry, limit);
    freeaddrinfo(found);
    return problem;
}

std::vector<std::string> sharedPortWarnings(CaptureProgram& program) {
    std::vector<std::string> warnings;
    for (const std::string& folder : otherProgramFolders(program.paths().folder())) {
        const IniFile otherIni(ProgramPaths(folder).ini());
        const SystemPortDirectory otherPorts(otherIni);
        for (int index = 0; index < kChannelCount; ++index) {
            const clsCommParams& record = program.record(index);
            const std::string port = trim(record.CommPort());
            if (!record.DeviceActive() || port.empty()) continue;
            const std::string device = program.ports().devicePath(port);
            for (const std::string& otherPort : activePorts(otherIni)) {
                const std::string otherDevice = otherPorts.devicePath(otherPort);
                // Both names resolved in their own folders, then compared here.
                if (device.empty() || !program.ports().sameDevice(device, otherDevice)) continue;
                warnings.push_back("warning: Device " + std::to_string(index + 1) + "'s port " +
                                   port + " is also named by the program folder " + folder);
            }
        }
    }
    return warnings;
}

} // namespace calvetor::capture
