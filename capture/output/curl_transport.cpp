#include "http_transport.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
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

void initialiseOnce() {
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    (void)initialised;
}

size_t collectBody(char* data, size_t size, size_t count, void* target) {
    static_cast<std::string*>(target)->append(data, size * count);
    return size * count;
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
    const long verify = tls.verifyServer ? 1L : 0L;
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, verify);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, tls.verifyServer ? 2L : 0L);
    if (!tls.caBundleFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, tls.caBundleFile.c_str());
    if (!tls.clientCertificateFile.empty()) {
        curl_easy_setopt(curl, CURLOPT_SSLCERT, tls.clientCertificateFile.c_str());
        curl_easy_setopt(curl, CURLOPT_SSLKEY,
                         tls.clientKeyFile.empty() ? tls.clientCertificateFile.c_str()
                                                   : tls.clientKeyFile.c_str());
    }
}

} // namespace

HttpResponse CurlTransport::post(const HttpRequest& request) {
    initialiseOnce();
    HttpResponse response;
    const std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        response.failure = TransportFailure::ConnectionLost;
        response.failureDetail = "libcurl could not start a transfer";
        return response;
    }
    // Without "Expect:" libcurl would hold a larger body back for a
    // 100 Continue that many services never send.
    std::unique_ptr<curl_slist, CurlDeleter> headers(
        curl_slist_append(nullptr, ("Content-Type: " + request.contentType).c_str()));
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    char errorText[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "CalvetorCapture");
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeLimit.count()));
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, collectBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, collectStatusText);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &response.statusText);
    setTls(handle, request.tls);

    const CURLcode result = curl_easy_perform(handle);
    if (result != CURLE_OK) {
        response.failure = failureOf(result);
        response.failureDetail = *errorText != '\0' ? errorText : curl_easy_strerror(result);
        return response;
    }
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    response.status = static_cast<int>(status);
    return response;
}

} // namespace calvetor::capture
