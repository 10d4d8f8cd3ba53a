// The HTTP exchange of an upload behind a small interface, so that the
// answer rules can be exercised without a network.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <string>

namespace calvetor::capture {

// How the service's identity is checked and how the program proves its own.
// Used for https: URLs only.
struct TlsSettings {
    bool verifyServer = true;
    std::string caBundleFile;          // "" for the system's trusted authorities
    std::string clientCertificateFile; // "" for none
    std::string clientKeyFile;         // "" when the key is in the certificate file
};

struct HttpRequest {
    std::string url;
    std::string contentType;
    std::string body; // the bytes sent
    std::chrono::milliseconds timeLimit{0};
    TlsSettings tls;
};

// Why no answer came.
enum class TransportFailure {
    None,              // the service answered
    TimedOut,          // no complete answer within the time limit
    InvalidUrl,        // the URL cannot be used (malformed, not http or https)
    NameNotResolved,   // the host name is unknown
    CannotConnect,     // the host refused or could not be reached
    Security,          // the service's certificate did not verify, or TLS failed
    ClientCertificate, // the client certificate or key could not be used
    ConnectionLost,    // the connection broke during the exchange
    AnswerTooLarge,    // the answer's body outgrew kAnswerLimit: the transfer was ended
    NotSupported,      // the transport refused to set the request up (an option
                       // it lacks, a value it does not take)
    Abandoned,         // the program stopped: the exchange was given up
};

// The most of an answer's body that is read; a service answers a few words.
inline constexpr std::size_t kAnswerLimit = 64 * 1024;

struct HttpResponse {
    TransportFailure failure = TransportFailure::None;
    std::string failureDetail; // the transport's own words, for the error log
    int status = 0;
    std::string statusText;   // the reason phrase of the status line
    std::string body;         // at most kAnswerLimit bytes
    std::string redirectTo{}; // where a 3xx answer points, as an absolute URL; "" for none
};

class HttpTransport {
  public:
    virtual ~HttpTransport() = default;
    // Sends `request` as a POST and waits for the answer at most the
    // request's time limit.
    virtual HttpResponse post(const HttpRequest& request) = 0;
};

// The transport of the program: libcurl, HTTP/1.1, no redirects followed.
// Each thread that posts keeps its own connection to the service open
// between requests, so a run of documents costs one TLS handshake, not one
// each.
class CurlTransport final : public HttpTransport {
  public:
    HttpResponse post(const HttpRequest& request) override;

    // Gives up every exchange under way within about a second, and every
    // later one at once: the program is stopping, and a document not
    // delivered is safe in Unsent/. Safe to call from any thread.
    void abandon() { abandoned_ = true; }

  private:
    std::atomic<bool> abandoned_ = false;
};

} // namespace calvetor::capture
