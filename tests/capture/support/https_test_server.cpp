/*
 * Runs the Python HTTPS upload service as a child process and exchanges data with it only through
 * files in a temporary folder and one line on a pipe. The constructor makes the server
 * certificate, writes a default answer list and starts the service on port 0; startAt reads back
 * the port the service announces. answer rewrites answers.json, while requests, connections and
 * waitForRequests read what the service leaves in that folder. stop kills and reaps the child, and
 * start brings it back at the remembered port.
 */
#include "https_test_server.hpp"

#include "calvetor/json_text.hpp"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace calvetor::capture::testing {
namespace {

// The system's interpreter starts faster than a version manager's shim.
std::string python() {
    return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Starts `arguments` with its standard output going to `outputFile` (or
// /dev/null when -1) and its error output to /dev/null.
pid_t spawn(const std::vector<std::string>& arguments, int outputFile) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // posix_spawnp searches PATH for the first argument. dup2 onto standard output clears
    // close-on-exec on the new descriptor, so a pipe end made with O_CLOEXEC still reaches the
    // child as its output while the original ends close at exec.
    if (outputFile >= 0)
        posix_spawn_file_actions_adddup2(&actions, outputFile, STDOUT_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t process = -1;
    const int failure = posix_spawnp(&process, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failure != 0) throw std::runtime_error("cannot start " + arguments[0]);
    return process;
}

// Retries when a signal interrupts the wait; gives the exit code when the child exited, and -1
// when a signal ended it or it could not be waited for, as after stop's SIGKILL.
int waitFor(pid_t process) {
    int status = 0;
    while (waitpid(process, &status, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

} // namespace

Certificate makeCertificate(const std::string& folder, const std::string& name,
                            const std::string& commonName, const std::string& subjectAltName) {
    // `folder` is joined to the name with no separator, so it must end in one; the key is an
    // unencrypted P-256 EC key and the certificate is valid for two days.
    Certificate made{folder + name + ".pem", folder + name + ".key"};
    const pid_t process = spawn({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                 "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                 "/CN=" + commonName, "-addext", "subjectAltName=" + subjectAltName,
                                 "-keyout", made.keyFile, "-out", made.certificateFile},
                                -1);
    if (waitFor(process) != 0) throw std::runtime_error("openssl could not make " + name);
    return made;
}

HttpsTestServer::HttpsTestServer(const Certificate* clientAuthority) {
    // A proxy of the environment must not stand between the tests and the
    // service.
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    certificate_ = makeCertificate(folder_.path(), "server", "127.0.0.1", "IP:127.0.0.1");
    if (clientAuthority != nullptr)
        std::filesystem::copy_file(clientAuthority->certificateFile, folder_.file("client-ca.pem"));
    // The answer file exists before the service starts, so the first request gets the default 200
    // OK.
    answer({ServerAnswer{}});
    startAt(0);
}

HttpsTestServer::~HttpsTestServer() {
    stop();
}

void HttpsTestServer::stop() {
    if (process_ < 0) return;
    kill(process_, SIGKILL);
    waitFor(process_);
    process_ = -1;
}

void HttpsTestServer::start() {
    if (process_ < 0) startAt(port_);
}

void HttpsTestServer::startAt(int port) {
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
    const std::string script = CALVETOR_SOURCE_DIR "/tests/capture/support/https_upload_server.py";
    process_ = spawn({python(), script, folder_.path(), std::to_string(port)}, channel[1]);
    // The parent closes its copy of the write end so the read loop sees end of file if the child
    // exits without printing; bytes are read one at a time up to the first newline, so "PORT
    // 43125" sets port_ to 43125.
    close(channel[1]);
    std::string line;
    char c = 0;
    while (read(channel[0], &c, 1) == 1 && c != '\n')
        line += c;
    close(channel[0]);
    if (std::sscanf(line.c_str(), "PORT %d", &port_) != 1) {
        stop();
        throw std::runtime_error("the HTTPS test service did not start");
    }
}

void HttpsTestServer::answer(const std::vector<ServerAnswer>& answers) {
    std::string json = "[";
    for (const ServerAnswer& item : answers) {
        // The size test puts a comma before every item but the first; a default answer gives
        // {"status":200,"reason":"OK","body":"OK","delay":0.000000,"drop":false,"stream":0}.
        if (json.size() > 1) json += ",";
        json += "{\"status\":" + std::to_string(item.status) +
                ",\"reason\":" + jsonQuoted(item.reason) + ",\"body\":" + jsonQuoted(item.body) +
                ",\"delay\":" + std::to_string(item.delaySeconds) +
                ",\"drop\":" + (item.drop ? "true" : "false") +
                (item.location.empty() ? "" : ",\"location\":" + jsonQuoted(item.location)) +
                ",\"stream\":" + std::to_string(item.streamed) + "}";
    }
    writeFile(folder_.file("answers.json"), json + "]");
}

bool HttpsTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds limit) const {
    const std::string folder = folder_.path() + "requests";
    // The folder is made here so the watch can be added before the service writes its first
    // request; the count is taken only once the watch exists, so a file finished between that
    // count and poll still wakes the loop.
    std::filesystem::create_directories(folder);
    const int changes = inotify_init1(IN_CLOEXEC);
    if (changes < 0 || inotify_add_watch(changes, folder.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO) < 0)
        throw std::runtime_error("cannot watch " + folder);
    const auto end = std::chrono::steady_clock::now() + limit;
    bool arrived = requests().size() >= count;
    while (!arrived) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        pollfd wait{changes, POLLIN, 0};
        // The timeout is recomputed from the fixed end on each pass; the events read are discarded
        // and only empty the queue before counting again.
        if (left.count() <= 0 || poll(&wait, 1, static_cast<int>(left.count())) == 0) break;
        alignas(inotify_event) char events[4096];
        if (read(changes, events, sizeof events) < 0 && errno != EINTR) break;
        arrived = requests().size() >= count;
    }
    close(changes);
    return arrived;
}

std::size_t HttpsTestServer::connections() const {
    std::error_code none;
    // The file's size in bytes is the count; a missing file counts as 0.
    const std::uintmax_t bytes = std::filesystem::file_size(folder_.file("connections"), none);
    return none ? 0 : static_cast<std::size_t>(bytes);
}

std::vector<ReceivedRequest> HttpsTestServer::requests() const {
    std::vector<ReceivedRequest> received;
    // Requests are numbered 000, 001, ... and the first number without a .target file ends the
    // list.
    for (int number = 0;; ++number) {
        char stem[16];
        std::snprintf(stem, sizeof stem, "%03d", number);
        const std::string base = folder_.path() + "requests/" + stem;
        if (!fileExists(base + ".target")) return received;
        ReceivedRequest request{readFile(base + ".target"),
                                {},
                                readFile(base + ".body"),
                                readFile(base + ".client"),
                                fileExists(base + ".dropped")};
        const std::string headers = readFile(base + ".headers");
        // Each "Name: value" line is stored under the lower-cased name, a later duplicate
        // replacing an earlier one; lines without ": " are skipped.
        for (std::size_t start = 0; start < headers.size();) {
            const std::size_t end = headers.find('\n', start);
            const std::string line = headers.substr(start, end - start);
            const std::size_t colon = line.find(": ");
            if (colon != std::string::npos)
                request.headers[lowerCase(line.substr(0, colon))] = line.substr(colon + 2);
            start = end == std::string::npos ? headers.size() : end + 1;
        }
        received.push_back(std::move(request));
    }
}

} // namespace calvetor::capture::testing
