// A real HTTPS service on 127.0.0.1 for the upload tests: python3's
// http.server with a throw-away certificate made by the openssl command. It
// records every request and answers as the test tells it.
#pragma once

#include "test_support.hpp"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace calvetor::capture::testing {

struct ServerAnswer {
    int status = 200;
    std::string reason = "OK";
    std::string body = "OK";
    double delaySeconds = 0;
    bool drop = false;          // read half the request, then close without an answer
    std::string location{};     // a Location header, when not ""
    std::uint64_t streamed = 0; // when not 0: a body of this many bytes instead, made as sent
};

struct ReceivedRequest {
    std::string target;                         // path and query
    std::map<std::string, std::string> headers; // names in lower case
    std::string body;
    std::string clientName; // CN of the client certificate, "" when none
    bool dropped = false;   // closed half-read, without an answer
};

// A self-signed certificate and its key, made by the openssl command.
struct Certificate {
    std::string certificateFile;
    std::string keyFile;
};
Certificate makeCertificate(const std::string& folder, const std::string& name,
                            const std::string& commonName, const std::string& subjectAltName);

class HttpsTestServer {
  public:
    // `clientAuthority`, when given, is the certificate of the client
    // certificates the service accepts (and records).
    explicit HttpsTestServer(const Certificate* clientAuthority = nullptr);
    ~HttpsTestServer();
    HttpsTestServer(const HttpsTestServer&) = delete;
    HttpsTestServer& operator=(const HttpsTestServer&) = delete;

    // "https://127.0.0.1:<port>"
    std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }
    int port() const { return port_; }
    // The service's certificate: the authority a client must trust.
    const std::string& certificateFile() const { return certificate_.certificateFile; }

    // Request n gets answers[n], or the last answer when there are fewer.
    void answer(const std::vector<ServerAnswer>& answers);
    std::vector<ReceivedRequest> requests() const;
    // The connections accepted so far, each with its TLS handshake.
    std::size_t connections() const;
    // Waits until `count` requests have come in; false when `limit` passes
    // first. The limit only bounds a failure.
    bool waitForRequests(std::size_t count,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

    // The service goes away (connections to its port are refused) and comes
    // back at the same port, counting its requests on.
    void stop();
    void start();

  private:
    void startAt(int port);

    TempFolder folder_;
    Certificate certificate_;
    pid_t process_ = -1;
    int port_ = 0;
};

} // namespace calvetor::capture::testing
