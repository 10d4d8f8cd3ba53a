// Delivery of a channel's document to the EMR web service: a multipart POST
// whose query string carries the account, the site qualifier and the
// channel's device id, judged by the service's status and answer text.
//
// A document whose upload fails is kept in the program folder's "Unsent/"
// (written there before the request goes out, removed when the service
// accepts it), from where the deliveries send it again by themselves. A
// document the service refuses (it answers with an error text or a
// client-error status) would be refused again: it moves to
// "Unsent/Refused/" with the answer beside it and no longer holds back the
// documents behind it. A redirect is no success: the URL needs checking.
#pragma once

#include "app/clock.hpp"
#include "app/reporter.hpp"
#include "http_transport.hpp"
#include "unsent_documents.hpp"
#include "upload_request.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace calvetor::capture {

class clsCommParams;
class clsWebParams;
class WebConnections;

// How long an upload waits for the service's answer.
inline constexpr std::chrono::milliseconds kUploadTimeLimit{15000};

// The source of the upload errors.
inline constexpr const char* kUploadErrorSource = "clsCommParams";

// Error numbers of failed exchanges, as the system's HTTP layer numbers them.
namespace codes {
inline constexpr std::int32_t kUploadInvalidUrl = fromHresult(0x80072EE5u);
inline constexpr std::int32_t kUploadInvalidOption = fromHresult(0x80072EE9u);
inline constexpr std::int32_t kUploadNameNotResolved = fromHresult(0x80072EE7u);
inline constexpr std::int32_t kUploadCannotConnect = fromHresult(0x80072EFDu);
inline constexpr std::int32_t kUploadConnectionLost = fromHresult(0x80072EFEu);
inline constexpr std::int32_t kUploadClientCertificate = fromHresult(0x80072F0Cu);
inline constexpr std::int32_t kUploadSecurityFailure = fromHresult(0x80072F8Fu);
} // namespace codes

// What uploads use besides a channel and its web settings.
struct UploadServices {
    Reporter& reporter;
    HttpTransport& transport;
    const Clock& clock;
    std::string programFolder; // ends in "/": the INI file, WebTest01.xml
    UnsentDocuments& outbox;
    std::chrono::milliseconds timeLimit = kUploadTimeLimit;
};

// One document to upload.
struct UploadJob {
    std::string equipName;
    bool uniqueName = false;
    std::int32_t connectType = 0;
    UploadAccount account;
    std::string document;
    bool keepWhenFailed = true; // false for the connection test's document
    // The time of the upload name: the message's capture time; none: now.
    std::optional<LocalDateTime> namedAt = std::nullopt;
    int deviceNumber = 0; // the channel, 1 to 4
    // Where the journal entry of its message learns that it is kept ("":
    // no entry).
    std::string claimFile = "";
    bool showFailure = true; // false: a failure goes to the error log only
};

// What became of an upload.
enum class UploadOutcome {
    Accepted,     // the service took the document
    Refused,      // the service answered that it will not take the document
    NotDelivered, // no answer, a time-out, a server error or an answer not understood
};

class WebUploader {
  public:
    explicit WebUploader(const UploadServices& services);

    // Uploads the job's document under its output name. Every failure is
    // reported (with the message box) and gives false; `kept`, when given,
    // says whether the document is then in Unsent/ (or Unsent/Refused/).
    bool UploadXMLDataFile(const UploadJob& job, bool* kept = nullptr);

    // Sends a document kept in Unsent/ with `account` (whose device id is
    // the document's own); an accepted document is removed from there.
    UploadOutcome SendKeptDocument(const KeptDocument& document, const UploadAccount& account,
                                   const TlsSettings& tls, bool showFailure);

    // POSTs `body` to `url` and judges the answer. A failure is reported
    // once, saying where the document is: `kept`, its copy in Unsent/, is set
    // aside in Unsent/Refused/ when the service refused it; `unkeptNote`
    // speaks for a document without a copy.
    UploadOutcome UploadToForm(const std::string& url, const std::string& body,
                               const TlsSettings& tls, const std::optional<KeptDocument>& kept,
                               const std::string& unkeptNote = "", bool showFailure = true);

  private:
    // The note of a failed upload's report, after setting a refused document
    // aside.
    std::string whereTheDocumentIs(UploadOutcome outcome, const std::optional<KeptDocument>& kept,
                                   const std::string& answer, const std::string& unkeptNote);

    const UploadServices& services_;
};

// The program's uploads, made with their services, which must outlive it.
// Uploads of different destinations run side by side, each on its own
// thread.
class Uploads {
  public:
    explicit Uploads(const UploadServices& services) : services_(services) {}

    // The upload of `document` as `channel`'s document of model `equipName`
    // with `settings`, taken on the caller's thread (nullopt after a
    // reported failure), and its upload, on any thread: true when the
    // service accepted it. A failed document is kept for a later upload.
    std::optional<UploadJob> PrepareUpload(const clsCommParams& channel,
                                           const std::string& equipName,
                                           const clsWebParams& settings,
                                           const std::string& document);
    bool RunUpload(const UploadJob& job, bool* kept = nullptr);

    // The connection test in two halves: the job that uploads the program
    // folder's WebTest01.xml with the web settings of the channel's
    // connection type (nullopt when it cannot be made; reported), and its
    // upload. The test document is never kept for a later upload.
    std::optional<UploadJob> TestUploadJob(const clsCommParams& channel,
                                           const WebConnections& connections);
    bool RunTestUpload(const UploadJob& job);

    const UploadServices& services() const { return services_; }

  private:
    const UploadServices& services_;
};

} // namespace calvetor::capture
