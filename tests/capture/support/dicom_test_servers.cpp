/*
 * Starts external DICOM test servers as child processes on free loopback ports and talks to them.
 * One is an Orthanc archive configured by a generated JSON file and queried over HTTP with
 * libcurl. The other is a wlmscpfs worklist provider fed with files that dump2dcm makes from text
 * dumps. ServerProcess forks and execs a server with its output appended to a log, and stop
 * terminates and reaps it. Each server's constructor waits until its ports accept connections and
 * otherwise throws with the log text. Helpers find installed tools, pick ports, and collect a
 * validator's error lines.
 */
#include "dicom_test_servers.hpp"

#include <curl/curl.h>
#include <sys/stat.h>

#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace calvetor::capture::testing {
namespace {

// Bounds only the retry loop of waitForListener.
constexpr auto kStartLimit = std::chrono::seconds(30);

// The port is converted from host order; port 0 lets the kernel choose.
sockaddr_in loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A libcurl write callback. It appends all size * count bytes and returns that count, which tells
// libcurl the whole chunk was taken; a smaller return would abort the transfer.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* body) {
    static_cast<std::string*>(body)->append(data, size * count);
    return size * count;
}

// The output of a command (standard output and error together).
std::string commandOutput(const std::string& command) {
    // The command runs through the shell with standard error merged into the output, read in
    // 4096-byte pieces until end of file. A pipe that fails to open yields empty text. The exit
    // status is discarded, so callers judge by the output or by the files made.
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return output;
    std::array<char, 4096> buffer{};
    while (fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
        output += buffer.data();
    pclose(pipe);
    return output;
}

// Single quotes make the shell pass a path with spaces as one argument.
std::string quoted(const std::string& text) {
    return "'" + text + "'";
}

// The ids of a JSON list of texts: ["a","b"].
std::vector<std::string> textsOf(const std::string& json) {
    // Pairs of double quotes are taken in turn: ["a","b"] gives "a" and "b". An opening quote with
    // no closing one ends the scan.
    std::vector<std::string> texts;
    for (std::size_t at = json.find('"'); at != std::string::npos; at = json.find('"', at)) {
        const std::size_t end = json.find('"', at + 1);
        if (end == std::string::npos) break;
        texts.push_back(json.substr(at + 1, end - at - 1));
        at = end + 1;
    }
    return texts;
}

} // namespace

// Only these three folders are checked for an executable file; the result is nullopt when none has
// one.
std::optional<std::string> installedProgram(const std::string& name) {
    for (const char* folder : {"/usr/bin/", "/usr/sbin/", "/usr/local/bin/"}) {
        const std::string path = folder + name;
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return std::nullopt;
}

// Binding port 0 makes the kernel pick an unused port, which getsockname reads back before the
// socket is closed. The number is returned in host order.
int freePort() {
    const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("no free port");
    close(probe);
    return ntohs(address.sin_port);
}

// Tries to connect every 20 ms, with a fresh socket each time, until a connection succeeds or 30
// seconds pass.
bool waitForListener(int port) {
    const auto limit = std::chrono::steady_clock::now() + kStartLimit;
    while (std::chrono::steady_clock::now() < limit) {
        const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = loopback(port);
        const bool connected =
            connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        close(client);
        if (connected) return true;
        // Nothing to watch until the server listens: look again shortly.
        poll(nullptr, 0, 20);
    }
    return false;
}

// Only lines beginning with "Error" are kept, since rfind at position 0 is a prefix test. A last
// line without a newline is still read, because end falls back to the report's size.
std::vector<std::string> validatorErrors(const std::string& dciodvfy, const std::string& path) {
    std::vector<std::string> errors;
    const std::string report = commandOutput(quoted(dciodvfy) + " " + quoted(path));
    std::size_t start = 0;
    while (start < report.size()) {
        std::size_t end = report.find('\n', start);
        if (end == std::string::npos) end = report.size();
        const std::string line = report.substr(start, end - start);
        if (line.rfind("Error", 0) == 0) errors.push_back(line);
        start = end + 1;
    }
    return errors;
}

// In the child, the log is opened for appending, so a restart keeps earlier output, and both
// standard output and error go to it. execv does no PATH search, so command[0] must be a path. An
// exec failure exits with 127. The argument pointers point into command, which stays alive because
// the child execs before returning.
void ServerProcess::start(const std::vector<std::string>& command, const std::string& logFile) {
    pid_ = fork();
    if (pid_ == 0) {
        const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        std::vector<char*> arguments;
        for (const std::string& argument : command)
            arguments.push_back(const_cast<char*>(argument.c_str()));
        arguments.push_back(nullptr);
        execv(arguments[0], arguments.data());
        _exit(127);
    }
}

// Does nothing when no child is owned. waitpid is retried on EINTR, so the child is reaped before
// pid_ is cleared.
void ServerProcess::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
}

// Both ports are picked in the initializer, before the configuration that names them is written.
// refuse.lua is always written, but it appears in LuaScripts only when refusing is set; its
// ReceivedInstanceFilter raises an error for every instance. acceptedCaller is the one entry under
// DicomModalities.
OrthancArchive::OrthancArchive(const std::string& program, const std::string& acceptedCaller,
                               bool refusing)
    : program_(program), dicomPort_(freePort()), httpPort_(freePort()) {
    writeFile(folder_.file("refuse.lua"),
              "function ReceivedInstanceFilter(dicom, origin, info)\n  error(\"refused\")\nend\n");
    writeFile(folder_.file("orthanc.json"),
              "{\n"
              "  \"Name\": \"calvetor-test\",\n"
              "  \"StorageDirectory\": \"" +
                  folder_.file("db") +
                  "\",\n"
                  "  \"IndexDirectory\": \"" +
                  folder_.file("db") +
                  "\",\n"
                  "  \"HttpPort\": " +
                  std::to_string(httpPort_) +
                  ",\n"
                  "  \"DicomPort\": " +
                  std::to_string(dicomPort_) +
                  ",\n"
                  "  \"DicomAet\": \"" +
                  kAeTitle +
                  "\",\n"
                  "  \"DicomCheckCalledAet\": true,\n"
                  "  \"DicomAlwaysAllowStore\": false,\n"
                  "  \"DicomModalities\": { \"capture\": [ \"" +
                  acceptedCaller +
                  "\", \"127.0.0.1\", 104 ] },\n"
                  "  \"DicomCheckModalityHost\": false,\n"
                  "  \"UnknownSopClassAccepted\": true,\n"
                  "  \"RemoteAccessAllowed\": false,\n"
                  "  \"AuthenticationEnabled\": false,\n"
                  "  \"LuaScripts\": [" +
                  (refusing ? "\"" + folder_.file("refuse.lua") + "\"" : "") +
                  "],\n"
                  "  \"Plugins\": []\n"
                  "}\n");
    start();
}

// Both the DICOM port and the HTTP port must accept connections within the start limit, or the
// constructor throws with the log text.
void OrthancArchive::start() {
    process_.start({program_, folder_.file("orthanc.json")}, folder_.file("orthanc.log"));
    if (!waitForListener(dicomPort_) || !waitForListener(httpPort_))
        throw std::runtime_error("Orthanc did not start: " + readFile(folder_.file("orthanc.log")));
}

// Each call uses a new curl handle with a 30-second transfer limit. A transport failure throws
// with the URL and libcurl's message.
std::string OrthancArchive::get(const std::string& path) const {
    CURL* curl = curl_easy_init();
    std::string body;
    const std::string url = "http://127.0.0.1:" + std::to_string(httpPort_) + path;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    const CURLcode result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    if (result != CURLE_OK) throw std::runtime_error(url + ": " + curl_easy_strerror(result));
    return body;
}

std::vector<std::string> OrthancArchive::instances() const {
    return textsOf(get("/instances"));
}

// The instance is saved in the server's folder as <id>.dcm, and the path is returned for tools
// such as validatorErrors that read files.
std::string OrthancArchive::instanceFile(const std::string& id) const {
    const std::string path = folder_.file(id + ".dcm");
    writeFile(path, get("/instances/" + id + "/file"));
    return path;
}

std::string OrthancArchive::simplifiedTags(const std::string& id) const {
    return get("/instances/" + id + "/simplified-tags");
}

// Makes a folder named kAeTitle, holding a lockfile and one .wl file per entry, and starts
// wlmscpfs on the parent folder. mkdir throws if that folder already exists. Entries are numbered
// from 1, and the number goes into the SPS and RP ids, so the second entry gets SPS2 and RP2.
WorklistProvider::WorklistProvider(const std::string& wlmscpfs, const std::string& dump2dcm,
                                   const std::vector<WorklistEntry>& entries) {
    const std::string folder = folder_.file(kAeTitle);
    if (mkdir(folder.c_str(), 0700) != 0) throw std::runtime_error("mkdir " + folder);
    writeFile(folder + "/lockfile", "");
    int number = 0;
    for (const WorklistEntry& entry : entries) {
        const std::string dump = folder_.file("entry" + std::to_string(++number) + ".dump");
        writeFile(dump, "(0008,0005) CS [ISO_IR 100]\n"
                        "(0008,0050) SH [" +
                            entry.accessionNumber +
                            "]\n"
                            "(0010,0010) PN [" +
                            entry.patientName +
                            "]\n"
                            "(0010,0020) LO [" +
                            entry.patientId +
                            "]\n"
                            "(0010,0030) DA [" +
                            entry.birthDate +
                            "]\n"
                            "(0010,0040) CS [" +
                            entry.sex +
                            "]\n"
                            "(0020,000d) UI [" +
                            entry.studyInstanceUid +
                            "]\n"
                            "(0032,1060) LO [Refraction]\n"
                            "(0040,0100) SQ\n"
                            "(fffe,e000) -\n"
                            "(0008,0060) CS [OPT]\n"
                            "(0040,0001) AE [" +
                            entry.stationAeTitle +
                            "]\n"
                            "(0040,0002) DA [" +
                            entry.date +
                            "]\n"
                            "(0040,0003) TM [0900]\n"
                            "(0040,0007) LO [Refraction]\n"
                            "(0040,0009) SH [SPS" +
                            std::to_string(number) +
                            "]\n"
                            "(fffe,e00d) -\n"
                            "(fffe,e0dd) -\n"
                            "(0040,1001) SH [RP" +
                            std::to_string(number) + "]\n");
        const std::string file = folder + "/entry" + std::to_string(number) + ".wl";
        const std::string made =
            commandOutput(quoted(dump2dcm) + " " + quoted(dump) + " " + quoted(file));
        // dump2dcm's exit status is not read. Success is judged by whether the .wl file exists,
        // and its output goes into the error on failure.
        if (!fileExists(file)) throw std::runtime_error("dump2dcm: " + made);
    }
    // The port is picked only after every worklist file is made, just before the server starts,
    // and the constructor throws with the log when the server does not listen in time.
    port_ = freePort();
    process_.start({wlmscpfs, "-dfr", "-dfp", folder_.path(), std::to_string(port_)},
                   folder_.file("wlmscpfs.log"));
    if (!waitForListener(port_))
        throw std::runtime_error("wlmscpfs did not start: " +
                                 readFile(folder_.file("wlmscpfs.log")));
}

} // namespace calvetor::capture::testing
