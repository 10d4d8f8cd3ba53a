/*
 * Sends one document to a web service as a multipart POST and sorts the reply into accepted,
 * refused or not delivered. UploadXMLDataFile names the document, builds its body, URL and TLS
 * settings, and keeps a copy in the outbox before handing everything to UploadToForm.
 * SendKeptDocument sends such a copy again through the same UploadToForm. UploadToForm throws on
 * every failure inside runTrapped, whose handler adds to the report where the document now is,
 * moving a refused copy aside through whereTheDocumentIs. Uploads pairs a job made on the caller's
 * thread with its upload, and builds the connection test, whose document is never kept.
 */
#include "web_upload.hpp"

#include "app/files.hpp"
#include "app/text.hpp"
#include "app/trap.hpp"
#include "output/output_names.hpp"
#include "settings/comm_params.hpp"
#include "settings/connection_types.hpp"
#include "settings/ini_file.hpp"
#include "settings/web_connections.hpp"
#include "settings/web_params.hpp"
#include "web_security.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace calvetor::capture {
namespace {

// One row of the table below: a transport failure, the error number it is reported with, and the
// user's text.
struct FailureText {
    TransportFailure failure;
    std::int32_t number;
    const char* description;
};

// What the user is told when no answer came; the transport's own words follow
// in the description, except after a time-out. The last row serves any other
// failure.
constexpr FailureText kFailureTexts[] = {
    {TransportFailure::TimedOut, codes::kUploadTimeout, "Timeout uploading to URL."},
    {TransportFailure::InvalidUrl, codes::kUploadInvalidUrl, "The URL is invalid"},
    {TransportFailure::NameNotResolved, codes::kUploadNameNotResolved,
     "The server name or address could not be resolved"},
    {TransportFailure::CannotConnect, codes::kUploadCannotConnect,
     "A connection with the server could not be established"},
    {TransportFailure::Security, codes::kUploadSecurityFailure,
     "The server's certificate could not be verified or the secure connection failed"},
    {TransportFailure::ClientCertificate, codes::kUploadClientCertificate,
     "The client certificate could not be used"},
    {TransportFailure::NotSupported, codes::kUploadInvalidOption, "The upload could not be set up"},
    {TransportFailure::Abandoned, codes::kUploadConnectionLost,
     "The upload was given up as the program stopped"},
    {TransportFailure::AnswerTooLarge, codes::kUploadConnectionLost,
     "The server's answer was longer than 64 KiB, so the transfer was ended"},
    {TransportFailure::ConnectionLost, codes::kUploadConnectionLost,
     "The connection with the server was terminated abnormally"},
};

// Looks up the row for the response's failure and always throws. For example, NameNotResolved with
// the detail "host unknown" gives "The server name or address could not be resolved: host
// unknown".
[[noreturn]] void failTransport(const HttpResponse& response) {
    const auto* found = std::find_if(
        std::begin(kFailureTexts), std::end(kFailureTexts),
        [&response](const FailureText& item) { return item.failure == response.failure; });
    // A failure with no row of its own takes the last row, ConnectionLost, through the element
    // just before the end.
    const FailureText& text =
        found != std::end(kFailureTexts) ? *found : std::end(kFailureTexts)[-1];
    std::string description = text.description;
    // After a time-out the text stands alone; the transport's detail follows only for other
    // failures.
    if (text.failure != TransportFailure::TimedOut && !response.failureDetail.empty())
        description += ": " + response.failureDetail;
    throw Error(text.number, kUploadErrorSource, description);
}

// Fields follow UploadJob's declaration order: the account is URL, user, password, Parameter1 and
// device id, and keepWhenFailed is true. The other fields keep their defaults: no namedAt, so the
// upload is named at the current time; device number 0; no claim file; failures shown.
UploadJob jobOf(const clsCommParams& channel, const std::string& equipName,
                const clsWebParams& settings, std::string document) {
    return {equipName,
            channel.UniqueXMLFileName(),
            settings.EMRConnectType(),
            {settings.URL(), settings.UserName(), settings.Password(), settings.Parameter1(),
             channel.WebDeviceID()},
            std::move(document),
            true};
}

// The closing note of a report whose document still waits in Unsent/.
std::string keptNote(const std::string& path) {
    return std::string(kLineBreak) + "The document was kept as " + path +
           " and will be sent again by itself";
}

// A client error says that this request will never be taken, except the
// two that ask to try again later.
bool isRefusalStatus(int status) {
    // 404 is a refusal. 408, 429 and every 5xx status are not, so their documents stay in Unsent/
    // and are sent again.
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

// The service's answer as it is kept beside a refused document.
std::string answerText(const HttpResponse& response) {
    // For example: "HTTP 400 Bad Request", a blank line, then the body.
    return "HTTP " + std::to_string(response.status) + " " + response.statusText + "\r\n\r\n" +
           response.body;
}

} // namespace

// Holds a reference only, so the services must outlive the uploader.
WebUploader::WebUploader(const UploadServices& services) : services_(services) {}

// Each assignment to step marks the stage in progress and is passed to runTrapped with the trap
// name. A failure at any stage ends in runTrapped and does not reach the caller as an exception.
bool WebUploader::UploadXMLDataFile(const UploadJob& job, bool* keptInUnsent) {
    const auto trapName = [&job] { return "UploadXMLDataFile(" + job.equipName + ") x="; };
    int step = 1;
    return runTrapped(services_.reporter, trapName, step, [&] {
        // A job made from a captured message carries its capture time; otherwise the clock's
        // current time is used.
        const std::string name = OutputFileName(job.equipName, job.uniqueName,
                                                job.namedAt.value_or(services_.clock.now()));
        step = 2;
        const std::string body = BuildMultipartBody(name, job.document);
        step = 3;
        const std::string url = BuildUploadURL(job.account);
        const ProgramPaths paths(services_.programFolder);
        // The INI file is read again on each upload, so TLS changes take effect on the next
        // document without a restart.
        const TlsSettings tls =
            ReadTlsSettings(IniFile(paths.ini()), job.connectType, services_.programFolder);
        step = 4;
        // Kept before the request goes out, so that neither a failure nor an
        // end of the program during the wait loses the document.
        std::optional<KeptDocument> kept;
        std::string unkeptNote;
        // If keeping fails, the upload still goes ahead; the note saying why the document was not
        // kept joins any failure report.
        if (job.keepWhenFailed) {
            try {
                kept = services_.outbox.keep(
                    Destination::upload(name, job.connectType, job.account.deviceId),
                    job.deviceNumber, job.document);
                claimKept(job.claimFile, kept->path);
            } catch (const Error& failure) {
                unkeptNote = std::string(kLineBreak) + "The document could not be kept in " +
                             services_.outbox.folder() + ": " + failure.what();
            }
        }
        step = 5;
        // Set before sending, so it says only whether a copy exists. A refused copy is later moved
        // to Unsent/Refused/, but it is still kept.
        if (keptInUnsent != nullptr) *keptInUnsent = kept.has_value();
        // Any outcome other than Accepted has already been reported inside UploadToForm, so here
        // it only gives false.
        if (UploadToForm(url, body, tls, kept, unkeptNote, job.showFailure) !=
            UploadOutcome::Accepted)
            return false;
        step = 6;
        // The copy is removed only after acceptance; after a failure it stays in Unsent/ to be
        // sent again.
        if (kept) UnsentDocuments::remove(*kept);
        return true;
    });
}

// Used for documents in Unsent/. The body is rebuilt from the stored text under the stored upload
// name.
UploadOutcome WebUploader::SendKeptDocument(const KeptDocument& document,
                                            const UploadAccount& account, const TlsSettings& tls,
                                            bool showFailure) {
    int step = 1;
    return runTrapped(services_.reporter, "SendUnsentDocuments() x=", step, [&] {
        const Destination& to = document.destination;
        UploadAccount own = account;
        // The kept document's own device id replaces the account's, since the document belongs to
        // the channel it was kept for.
        own.deviceId = to.deviceId;
        const std::string body = BuildMultipartBody(to.uploadName, UnsentDocuments::text(document));
        step = 3;
        const UploadOutcome outcome =
            UploadToForm(BuildUploadURL(own), body, tls, document, "", showFailure);
        step = 4;
        // A refused document has already been moved aside by UploadToForm's failure handler. A
        // document that was not delivered stays where it is.
        if (outcome == UploadOutcome::Accepted) UnsentDocuments::remove(document);
        return outcome;
    });
}

// outcome starts as NotDelivered and becomes Refused just before a refusal is thrown. The failure
// handler reads it to decide where the document goes. Success returns Accepted directly and skips
// the handler.
UploadOutcome WebUploader::UploadToForm(const std::string& url, const std::string& body,
                                        const TlsSettings& tls,
                                        const std::optional<KeptDocument>& kept,
                                        const std::string& unkeptNote, bool showFailure) {
    int step = 1;
    UploadOutcome outcome = UploadOutcome::NotDelivered;
    std::string answer; // the service's, when it refused the document
    // The report tells where the failed document is now.
    const auto whereItIs = [&](TrapReport& report) {
        report.showMessage = showFailure;
        report.error.description += whereTheDocumentIs(outcome, kept, answer, unkeptNote);
        return outcome;
    };
    return runTrapped(services_.reporter, "UploadToForm() x=", step, whereItIs, [&] {
        // The request starts with default TLS settings. Only a URL containing "https:", in any
        // letter case, gets the configured ones.
        HttpRequest request{url, UploadContentType(), Utf8WireBody(body), services_.timeLimit,
                            TlsSettings{}};
        if (containsNoCase(url, "https:")) {
            step = 2;
            request.tls = tls;
            // An unverified server is logged with number 0 on every such request, and the upload
            // still goes ahead.
            if (!tls.verifyServer)
                services_.reporter.LogError("UploadToForm() x=2",
                                            {0, kUploadErrorSource,
                                             "The web service's certificate is not verified "
                                             "(VerifyServerCertificate=N)"});
        }
        step = 3;
        const HttpResponse response = services_.transport.post(request);
        step = 4;
        // A transport failure is judged before any status, since the response then carries no
        // answer.
        if (response.failure != TransportFailure::None) failTransport(response);
        step = 5;
        // A redirect is no delivery, whatever its page says: the document
        // went to an address that does not take it.
        if (response.status >= 300 && response.status <= 399)
            throw Error(codes::kHttpErrorStatus, kUploadErrorSource,
                        "HTTP error: " + std::to_string(response.status) + " - " +
                            response.statusText + ": the service redirected the upload to " +
                            (response.redirectTo.empty() ? "no address" : response.redirectTo) +
                            "; check the URL of the web connection");
        // For example, 400 sets Refused and the copy is set aside, while 503 or 429 leaves it
        // NotDelivered in Unsent/. Both are thrown with the same error number.
        if (response.status >= 400 && response.status <= 599) {
            if (isRefusalStatus(response.status)) {
                outcome = UploadOutcome::Refused;
                answer = answerText(response);
            }
            throw Error(codes::kHttpErrorStatus, kUploadErrorSource,
                        "HTTP error: " + std::to_string(response.status) + " - " +
                            response.statusText);
        }
        step = 6;
        // The body is converted from UTF-8 before it is searched and before it is used as an error
        // text.
        const std::string text = singleByteFromUtf8(response.body);
        // "Error" is tested before "ok", in any letter case, so an answer holding both, such as
        // "Error: not ok", is a refusal.
        if (containsNoCase(text, "Error")) {
            outcome = UploadOutcome::Refused;
            answer = answerText(response);
            throw Error(codes::kWebServiceAnswer, kUploadErrorSource, text);
        }
        step = 7;
        // Any answer that contains "ok" in any letter case counts as acceptance.
        if (containsNoCase(text, "ok")) return UploadOutcome::Accepted;
        step = 8;
        // An answer with neither word counts as not delivered, so a kept copy stays in Unsent/.
        throw Error(codes::kWebServiceAnswer, kUploadErrorSource, "Unknown error: " + text);
    });
}

// A document without a copy gets the note from keeping time. A copy whose upload was not refused
// stays in Unsent/. A refused copy is moved aside with the service's answer.
std::string WebUploader::whereTheDocumentIs(UploadOutcome outcome,
                                            const std::optional<KeptDocument>& kept,
                                            const std::string& answer,
                                            const std::string& unkeptNote) {
    if (!kept) return unkeptNote;
    if (outcome != UploadOutcome::Refused) return keptNote(kept->path);
    try {
        // setAsideRefused gives the new path that the note reports.
        return std::string(kLineBreak) + "The service refused the document: it was moved to " +
               services_.outbox.setAsideRefused(*kept, answer) + " and will not be sent again";
    } catch (const Error& failure) {
        // If the move fails, the copy stays in Unsent/ and will be sent again.
        return keptNote(kept->path) + ", as it could not be set aside: " + failure.what();
    }
}

// Uses the trap name of UploadXMLDataFile with a fixed step 3, so a failure while building the job
// reads as that stage.
std::optional<UploadJob> Uploads::PrepareUpload(const clsCommParams& channel,
                                                const std::string& equipName,
                                                const clsWebParams& settings,
                                                const std::string& document) {
    // Step 3 of UploadXMLDataFile, which the job is made for.
    const auto trapName = [&equipName] { return "UploadXMLDataFile(" + equipName + ") x="; };
    return runTrapped(services_.reporter, trapName, 3, [&]() -> std::optional<UploadJob> {
        return jobOf(channel, equipName, settings, document);
    });
}

bool Uploads::RunUpload(const UploadJob& job, bool* kept) {
    // A fresh uploader on each call shares nothing with other uploads but the services.
    return WebUploader(services_).UploadXMLDataFile(job, kept);
}

// Reads WebTest01.xml from the program folder, then finds the web settings by the name of the
// channel's connection type. Either failure is thrown and reported through the trap.
std::optional<UploadJob> Uploads::TestUploadJob(const clsCommParams& channel,
                                                const WebConnections& connections) {
    int step = 1;
    return runTrapped(services_.reporter, "TestXMLUpload() x=", step, [&] {
        const std::string path = ProgramPaths(services_.programFolder).file("WebTest01.xml");
        int code = 0;
        std::optional<std::string> document = readWholeFile(path, &code);
        if (!document) throw FileAccessError(path, code);
        step = 2;
        const std::string typeName = ConnectionTypeName(channel.EMRConnectType());
        const clsWebParams* settings = connections.Item(typeName);
        if (settings == nullptr)
            throw Error(errors::kInvalidProcedureCall, kProgramSource,
                        "No web connection settings for " + typeName);
        step = 3;
        std::optional<UploadJob> job =
            jobOf(channel, channel.EquipName(), *settings, std::move(*document));
        // The test document gets no outbox copy, so a failure report carries only the empty unkept
        // note.
        job->keepWhenFailed = false;
        return job;
    });
}

// The upload is step 3 of the test.
bool Uploads::RunTestUpload(const UploadJob& job) {
    // The whole upload is trapped as step 3 of the test, after TestUploadJob's steps 1 and 2.
    return runTrapped(services_.reporter, "TestXMLUpload() x=", 3,
                      [&] { return WebUploader(services_).UploadXMLDataFile(job); });
}

} // namespace calvetor::capture
