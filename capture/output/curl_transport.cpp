#include "http_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace calvetor::capture {
namespace {

struct CurlFailure {
    CURLcode code;
    TransportFailure failure;
};

// libcurl's results grouped by what they mean to the user; any other result
// is a connection that broke during the exchange.
constexpr CurlFailure kFailures[] = {
    {CURLE_OPERATION_TIMEDOUT, TransportFailure::TimedOut},
    {CURLE_ABORTED_BY_CALLBACK, TransportFailure::Abandoned},
    {CURLE_URL_MALFORMAT, TransportFailure::InvalidUrl},
    {CURLE_UNSUPPORTED_PROTOCOL, TransportFailure::InvalidUrl},
    {CURLE_COULDNT_RESOLVE_HOST, TransportFailure::NameNotResolved},
    {CURLE_COULDNT_RESOLVE_PROXY, TransportFailure::NameNotResolved},
    {CURLE_COULDNT_CONNECT, TransportFailure::CannotConnect},
    {CURLE_PEER_FAILED_VERIFICATION, TransportFailure::Security},
    {CURLE_SSL_CONNECT_ERROR, TransportFailure::Security},
    {CURLE_SSL_CACERT_BADFILE, TransportFailure::Security},
    {CURLE_SSL_ISSUER_ERROR, TransportFailure::Security},
    {CURLE_SSL_CIPHER, TransportFailure::Security},
    {CURLE_SSL_CRL_BADFILE, TransportFailure::Security},
    {CURLE_SSL_INVALIDCERTSTATUS, TransportFailure::Security},
    {CURLE_SSL_CERTPROBLEM, TransportFailure::ClientCertificate},
};

TransportFailure failureOf(CURLcode code) {
    const auto* found = std::find_if(std::begin(kFailures), std::end(kFailures),
                                     [code](const CurlFailure& item) { return item.code == code; });
    return found == std::end(kFailures) ? TransportFailure::ConnectionLost : found->failure;
}

// libcurl refused to set up the request.
class SetupRefused : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

void initialiseOnce() {
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        throw SetupRefused(std::string("libcurl could not be initialised: ") +
                           curl_easy_strerror(initialised));
}

// Every option must take: one that this libcurl lacks, or a value it does not
// accept, fails the upload instead of being left out of it silently.
template <typename Value> void setOption(CURL* handle, CURLoption option, Value value) {
    const CURLcode result = curl_easy_setopt(handle, option, value);
    if (result == CURLE_OK) return;
    const curl_easyoption* described = curl_easy_option_by_id(option);
    throw SetupRefused("libcurl refused the option CURLOPT_" +
                       (described != nullptr ? std::string(described->name)
                                             : std::to_string(static_cast<int>(option))) +
                       ": " + curl_easy_strerror(result));
}

// The answer's body as it arrives, up to kAnswerLimit: a service that sends
// more is not one this program talks to, and must not fill its memory.
struct AnswerBody {
    std::string& text;
    bool tooLarge = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* target) {
    auto& body = *static_cast<AnswerBody*>(target);
    const std::size_t length = size * count;
    if (length > kAnswerLimit - body.text.size()) {
        body.tooLarge = true;
        return 0; // anything but `length` ends the transfer
    }
    body.text.append(data, length);
    return length;
}

// Keeps the reason phrase of the last status line ("HTTP/1.1 404 Not Found").
size_t collectStatusText(char* data, size_t size, size_t count, void* target) {
    const std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        std::string_view rest = line;
        for (int field = 0; field < 2; ++field) { // the version, then the code
            const std::size_t blank = rest.find(' ');
            rest = blank == std::string_view::npos ? std::string_view{} : rest.substr(blank + 1);
        }
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == '\n'))
            rest.remove_suffix(1);
        *static_cast<std::string*>(target) = std::string(rest);
    }
    return size * count;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

void setTls(CURL* curl, const TlsSettings& tls) {
    setOption(curl, CURLOPT_SSL_VERIFYPEER, tls.verifyServer ? 1L : 0L);
    setOption(curl, CURLOPT_SSL_VERIFYHOST, tls.verifyServer ? 2L : 0L);
    if (!tls.caBundleFile.empty()) setOption(curl, CURLOPT_CAINFO, tls.caBundleFile.c_str());
    if (!tls.clientCertificateFile.empty()) {
        setOption(curl, CURLOPT_SSLCERT, tls.clientCertificateFile.c_str());
        setOption(curl, CURLOPT_SSLKEY,
                  tls.clientKeyFile.empty() ? tls.clientCertificateFile.c_str()
                                            : tls.clientKeyFile.c_str());
    }
}

// Sets up every option of `request`; the buffers given stay owned by the caller.
void setRequest(CURL* handle, const HttpRequest& request, curl_slist* headers, char* errorText,
                AnswerBody& body, HttpResponse& response) {
    setOption(handle, CURLOPT_ERRORBUFFER, errorText);
    setOption(handle, CURLOPT_NOSIGNAL, 1L);
    setOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    setOption(handle, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    setOption(handle, CURLOPT_URL, request.url.c_str());
    setOption(handle, CURLOPT_POST, 1L);
    setOption(handle, CURLOPT_POSTFIELDS, request.body.data());
    setOption(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    setOption(handle, CURLOPT_HTTPHEADER, headers);
    setOption(handle, CURLOPT_USERAGENT, "CalvetorCapture");
    setOption(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
    setOption(handle, CURLOPT_WRITEFUNCTION, collectBody);
    setOption(handle, CURLOPT_WRITEDATA, &body);
    setOption(handle, CURLOPT_HEADERFUNCTION, collectStatusText);
    setOption(handle, CURLOPT_HEADERDATA, &response.statusText);
    setTls(handle, request.tls);
}

// libcurl asks at least once a second, also while it waits for a connection.
int abandonWhenStopping(void* abandoned, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<const std::atomic<bool>*>(abandoned)->load() ? 1 : 0;
}

HttpResponse failed(TransportFailure failure, std::string detail) {
    HttpResponse response;
    response.failure = failure;
    response.failureDetail = std::move(detail);
    return response;
}

// The easy handle of the calling thread. libcurl keeps open connections and
// TLS sessions with the handle, so keeping it lets the thread's uploads to
// one service share a connection; every request sets its options afresh.
CURL* threadHandle() {
    thread_local std::unique_ptr<CURL, CurlDeleter> handle;
    if (!handle) handle.reset(curl_easy_init());
    return handle.get();
}

// Clears a request's options from the kept handle when it is done, as they
// point into the request's own buffers; the connections stay.
class ClearOptionsAfter {
  public:
    explicit ClearOptionsAfter(CURL* handle) : handle_(handle) {}
    ~ClearOptionsAfter() { curl_easy_reset(handle_); }
    ClearOptionsAfter(const ClearOptionsAfter&) = delete;
    ClearOptionsAfter& operator=(const ClearOptionsAfter&) = delete;

  private:
    CURL* handle_;
};

// Where a redirect points, cut to a length a message can show.
std::string redirectTarget(CURL* handle) {
    constexpr std::size_t kShown = 1024;
    char* location = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr)
        return "";
    std::string target(location);
    if (target.size() > kShown) target.replace(kShown, std::string::npos, "...");
    return target;
}

} // namespace

HttpResponse CurlTransport::post(const HttpRequest& request) {
    HttpResponse response;
    if (abandoned_) return failed(TransportFailure::Abandoned, "the program is stopping");
    try {
        initialiseOnce();
        CURL* curl = threadHandle();
        if (curl == nullptr) throw SetupRefused("libcurl could not start a transfer");
        // Without "Expect:" libcurl would hold a larger body back for a
        // 100 Continue that many services never send.
        std::unique_ptr<curl_slist, CurlDeleter> headers;
        for (const std::string& header :
             {"Content-Type: " + request.contentType, std::string("Expect:")}) {
            curl_slist* longer = curl_slist_append(headers.get(), header.c_str());
            if (longer == nullptr) throw SetupRefused("libcurl could not hold the headers");
            headers.release();
            headers.reset(longer);
        }
        char errorText[CURL_ERROR_SIZE] = {};
        AnswerBody body{response.body};
        const ClearOptionsAfter clear(curl);
        setRequest(curl, request, headers.get(), errorText, body, response);
        setOption(curl, CURLOPT_NOPROGRESS, 0L);
        setOption(curl, CURLOPT_XFERINFOFUNCTION, abandonWhenStopping);
        setOption(curl, CURLOPT_XFERINFODATA, &abandoned_);

        const CURLcode result = curl_easy_perform(curl);
        if (result == CURLE_WRITE_ERROR && body.tooLarge)
            return failed(TransportFailure::AnswerTooLarge, "");
        if (result != CURLE_OK)
            return failed(failureOf(result),
                          *errorText != '\0' ? errorText : curl_easy_strerror(result));
        long status = 0;
        const CURLcode known = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (known != CURLE_OK)
            return failed(TransportFailure::ConnectionLost,
                          std::string("libcurl gave no status: ") + curl_easy_strerror(known));
        response.status = static_cast<int>(status);
        response.redirectTo = redirectTarget(curl);
        return response;
    } catch (const SetupRefused& refused) {
        return failed(TransportFailure::NotSupported, refused.what());
    }
}

} // namespace calvetor::capture
