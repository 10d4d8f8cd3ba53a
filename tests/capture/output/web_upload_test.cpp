/*
 * Tests the web uploader end to end, through libcurl against a local HTTPS test server, and with a
 * recording transport where only the built request matters. A fixture builds a program folder with
 * a fixed clock, writes the web connection's keys into the ini file, and collects message-box
 * texts in place of dialogs. Each test calls UploadXMLDataFile, and sometimes sendKept afterwards,
 * which replays the Unsent/ backlog until a document is not delivered. It then checks what the
 * server received, the messages, the error log and the files left in Unsent/. The server answers
 * from a queue set by answer(), one entry per request.
 */
#include "output/web_security.hpp"
#include "output/web_upload.hpp"

#include "support/https_test_server.hpp"
#include "support/program_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <sys/resource.h>

namespace calvetor::capture {
namespace {

using ::testing::_;
using ::testing::HasSubstr;
using namespace testing;

// Upload names are the model, an underscore and this time as fourteen digits
// (NV-310_20240131142507); tests that set clock_ again change the names and so which kept file
// sorts first.
const LocalDateTime kMorning{2024, 1, 31, 14, 25, 7};
// The path ends in '&', so the account's key=value pairs are appended straight after it.
const std::string kServicePath = "/pos/!egweb.pub_device_dp?src=calvetor&";
// The header form of the boundary; the body's delimiter lines are "--" + kBoundary.
const std::string kBoundary = "----------------XqdssyvlEhpulbul";

// A program folder, its reporter, and the uploader under test.
class UploadFixture : public ProgramFolderFixture {
  protected:
    UploadFixture() : ProgramFolderFixture(kMorning) {}

    void setWebConnection(const std::string& lines) {
        // The whole ini is rewritten with this one section, so each call drops the keys that the
        // previous call wrote; callers end every line with CRLF.
        writeFile(paths_.ini(), "[\"WebConnection.ECP\"]\r\n" + lines);
    }

    // Collects the texts of the message boxes in messages_.
    void recordMessages() {
        // Answering Ok at once lets a failing upload go on without anyone closing a dialog.
        ON_CALL(prompt_, showMessage(_, _, _, _))
            .WillByDefault(
                [this](const std::string& text, const std::string&, MessageIcon, MessageButtons) {
                    messages_.push_back(text);
                    return MessageAnswer::Ok;
                });
    }

    std::vector<std::string> unsentFiles() const {
        std::vector<std::string> names;
        // A missing Unsent folder gives an empty list: the error code takes the failure instead of
        // an exception.
        std::error_code ignored;
        for (const auto& entry :
             std::filesystem::directory_iterator(home_.path() + "Unsent", ignored))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Tests clear this before each case of a table so the count checks only that case's messages.
    std::vector<std::string> messages_;
};

// Uploads through libcurl to a local HTTPS service.
class WebUploadTest : public UploadFixture {
  protected:
    WebUploadTest() {
        recordMessages();
        // Naming the test server's own certificate as the authority makes verification pass unless
        // a test replaces this key.
        setWebConnection("CACertificateFile=" + server_.certificateFile() + "\r\n");
    }

    // The device id becomes the mac_id of the query, which later tests use to tell the documents
    // of a backlog apart.
    UploadJob job(const std::string& document, const std::string& deviceId = "DEV-1") const {
        return {
            "NV-310",
            true,
            1,
            UploadAccount{server_.origin() + kServicePath, "dr smith", "p&ss=1", "SITE", deviceId},
            document,
            true};
    }

    TlsSettings tlsOfTheService() const {
        // Read from the ini at each call, so kept documents go out with whatever keys the test
        // wrote last; file names in it are taken relative to the home folder.
        return ReadTlsSettings(IniFile(paths_.ini()), 1, home_.path());
    }
    // Sends the kept documents oldest first, as the deliveries work off a
    // backlog, until one is not delivered.
    void sendKept() {
        // The account passed here carries device DEV-1, yet the last check of the backlog test
        // expects DEV-2 for a kept document, so the id stored with the kept document is what the
        // request uses. Any outcome other than NotDelivered, including a refusal that sets a
        // document aside, goes on to the next document.
        for (const KeptDocument& document : outbox_.all())
            if (uploader_.SendKeptDocument(document, job("").account, tlsOfTheService(), true) ==
                UploadOutcome::NotDelivered)
                return;
    }

    // Members are built in declaration order: the client certificate needs its folder, the server
    // needs the certificate, and services_ needs transport_ and outbox_, so this order must stay.
    TempFolder certificates_;
    Certificate client_ =
        makeCertificate(certificates_.path(), "client", "calvetor-client", "DNS:calvetor-client");
    HttpsTestServer server_{&client_};
    CurlTransport transport_;
    UnsentDocuments outbox_{home_.path() + "Unsent/"};
    UploadServices services_{reporter_,    transport_, clock_,
                             home_.path(), outbox_,    std::chrono::milliseconds(5000)};
    WebUploader uploader_{services_};
};

TEST_F(WebUploadTest, SendsTheExactRequestAndSucceedsOnOk) {
    // "\xE9" is e-acute in the program's single-byte text.
    ASSERT_TRUE(uploader_.UploadXMLDataFile(job("<Data>Ren\xE9\r\n</Data>")));

    // The body below shows the conversion: the single byte \xE9 arrives as \xC3\xA9, and the
    // document's CRLF is sent unchanged.
    const std::vector<ReceivedRequest> received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].target, "/pos/!egweb.pub_device_dp?src=calvetor&username=dr%20smith"
                                  "&password=p%26ss%3D1&qualifier=SITE&mac_id=DEV-1");
    EXPECT_EQ(received[0].headers.at("content-type"),
              "multipart/form-data; charset=UTF-8; boundary=" + kBoundary);
    EXPECT_EQ(received[0].body, "--" + kBoundary + "\r\n" +
                                    "Content-Disposition: form-data; name=\"file\"; "
                                    "filename=\"NV-310_20240131142507\"\r\n"
                                    "Content-Type: text/xml\r\n"
                                    "\r\n"
                                    "<Data>Ren\xC3\xA9\r\n</Data>\r\n"
                                    "--" +
                                    kBoundary + "--\r\n\r\n");
    // A delivery raises no message box and leaves nothing in Unsent/.
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(unsentFiles().empty());
}

// One server answer and how the uploader must judge it; shown is empty for an accepted answer.
struct AnswerCase {
    ServerAnswer answer;
    bool accepted;
    std::string shown; // the start of the message box text
};

TEST_F(WebUploadTest, JudgesTheAnswerByStatusThenByText) {
    // The status is judged first: 400 to 599 fail as HTTP errors (x=5) whatever the text, while
    // 200 and the odd 600 go on to the text. Text starting with "Error" or "error" fails as the
    // service's own error even if it holds "ok" (x=6). Text without "ok" in any case fails as
    // unknown (x=8), including an empty text. The UTF-8 answer \xC3\xA4 is shown as the single
    // byte \xE4.
    const AnswerCase cases[] = {
        {{200, "OK", "ok", 0}, true, ""},
        {{200, "OK", "Upload OK, thank you", 0}, true, ""},
        {{600, "Odd", "OK", 0}, true, ""},
        {{200, "OK", "Error: unknown device", 0},
         false,
         "Error Num=8004025A\r\nError: unknown device.\r\nUploadToForm() x=6"},
        {{200, "OK", "error, but ok", 0},
         false,
         "Error Num=8004025A\r\nerror, but ok.\r\nUploadToForm() x=6"},
        {{200, "OK", "Accepted", 0},
         false,
         "Error Num=8004025A\r\nUnknown error: Accepted.\r\nUploadToForm() x=8"},
        {{200, "OK", "", 0}, false, "Error Num=8004025A\r\nUnknown error: .\r\nUploadToForm() x=8"},
        {{200, "OK", "Fehler: Ger\xC3\xA4t", 0},
         false,
         "Error Num=8004025A\r\nUnknown error: Fehler: Ger\xE4t.\r\nUploadToForm() x=8"},
        {{400, "Bad Request", "OK", 0},
         false,
         "Error Num=80040259\r\nHTTP error: 400 - Bad Request.\r\nUploadToForm() x=5"},
        {{404, "Not Found", "OK", 0},
         false,
         "Error Num=80040259\r\nHTTP error: 404 - Not Found.\r\nUploadToForm() x=5"},
        {{599, "Custom", "OK", 0},
         false,
         "Error Num=80040259\r\nHTTP error: 599 - Custom.\r\nUploadToForm() x=5"},
    };
    for (const AnswerCase& item : cases) {
        // The trace names the failing row, as all rows share one loop.
        SCOPED_TRACE(item.answer.body + " / " + std::to_string(item.answer.status));
        server_.answer({item.answer});
        messages_.clear();
        UploadJob upload = job("<Data/>");
        upload.keepWhenFailed = false; // no kept document follows a success
        // The server queue holds one answer, so each row's upload meets exactly its own answer.
        EXPECT_EQ(uploader_.UploadXMLDataFile(upload), item.accepted);
        if (item.accepted) {
            EXPECT_TRUE(messages_.empty());
        } else {
            ASSERT_EQ(messages_.size(), 1u);
            EXPECT_THAT(messages_[0], ::testing::StartsWith(item.shown));
        }
    }
}

// A redirect is no delivery, even with "ok" on its page (a login page's
// "response_type=token"): the document is kept, and the message says where
// the service pointed.
TEST_F(WebUploadTest, ARedirectIsNotADeliveryAndSaysWhereItPointed) {
    // An absolute Location is shown as given, a relative one ("/v2/upload") is joined to the
    // server's origin, and a redirect without one says "no address". The page's "ok" never counts,
    // because a 3xx status fails before the text is read.
    const std::pair<ServerAnswer, std::string> cases[] = {
        {{302, "Found", "<a href=\"/auth?response_type=token\">ok</a>", 0, false,
          "https://login.example/auth?response_type=token"},
         "302 - Found: the service redirected the upload to "
         "https://login.example/auth?response_type=token"},
        {{301, "Moved Permanently", "OK", 0, false, "/v2/upload"},
         "301 - Moved Permanently: the service redirected the upload to " + server_.origin() +
             "/v2/upload"},
        {{303, "See Other", "OK", 0},
         "303 - See Other: the service redirected the upload to no "
         "address"},
    };
    for (const auto& [answer, shown] : cases) {
        SCOPED_TRACE(answer.status);
        server_.answer({answer});
        messages_.clear();
        EXPECT_FALSE(uploader_.UploadXMLDataFile(job("<Data/>")));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_THAT(messages_[0],
                    ::testing::StartsWith("Error Num=80040259\r\nHTTP error: " + shown +
                                          "; check the URL of the web "
                                          "connection\r\nThe document was kept "
                                          "as " +
                                          home_.path() + "Unsent/"));
        // Each kept document leaves two files, its .xml and its .upload note.
        EXPECT_EQ(unsentFiles().size(), 2u);
        // Removing the folder gives the next row a fresh count of two.
        std::filesystem::remove_all(home_.path() + "Unsent");
    }
}

// The process's peak resident memory so far.
std::size_t peakMemoryBytes() {
    // On Linux ru_maxrss is in kilobytes, hence the factor of 1024; it only grows, so the
    // difference after the loop bounds the extra memory of all rows together.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;
}

// A service's answer is a few words: a longer one ends the transfer, is
// never held whole, and the document waits as after any transport failure.
TEST_F(WebUploadTest, AnAnswerOverTheLimitEndsTheTransferAndKeepsTheDocument) {
    const std::string tooLarge = "Error Num=80072EFE\r\nThe server's answer was longer than 64 "
                                 "KiB, so the transfer was ended\r\nThe document was kept as ";
    // An answer of exactly kAnswerLimit bytes is still read and judged as text, so it fails only
    // as an unknown answer. One byte more ends the transfer. The 1 GiB row would break the 50 MiB
    // bound below if the answer were held whole.
    const std::pair<std::uint64_t, std::string> cases[] = {
        {kAnswerLimit, "Error Num=8004025A\r\nUnknown error: xxx"},
        {kAnswerLimit + 1, tooLarge},
        {std::uint64_t{1} << 30, tooLarge},
    };
    const std::size_t peakBefore = peakMemoryBytes();
    for (const auto& [length, shown] : cases) {
        SCOPED_TRACE(length);
        // The last field is the length of a generated body; the body text itself is left empty.
        server_.answer({{200, "OK", "", 0, false, "", length}});
        messages_.clear();
        EXPECT_FALSE(uploader_.UploadXMLDataFile(job("<Data/>")));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_THAT(messages_[0], ::testing::StartsWith(shown));
        EXPECT_EQ(unsentFiles().size(), 2u);
        std::filesystem::remove_all(home_.path() + "Unsent");
    }
    EXPECT_LT(peakMemoryBytes() - peakBefore, 50u * 1024 * 1024);
}

// A run of documents to one service goes over one connection: one TLS
// handshake, not one each.
TEST_F(WebUploadTest, UploadsInARowShareOneConnection) {
    for (int document = 0; document < 10; ++document)
        ASSERT_TRUE(uploader_.UploadXMLDataFile(job("<Data/>")));
    EXPECT_EQ(server_.requests().size(), 10u);
    EXPECT_EQ(server_.connections(), 1u);
}

TEST_F(WebUploadTest, GivesUpWhenTheServiceNeverAnswers) {
    // The answer's delay is far past this limit, and the three-second bound shows the limit ends
    // the wait, not the delay.
    services_.timeLimit = std::chrono::milliseconds(300);
    server_.answer({{200, "OK", "OK", 10}});

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(uploader_.UploadXMLDataFile(job("<Data/>")));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));

    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], ::testing::StartsWith("Error Num=80072EE2\r\nTimeout uploading to "
                                                    "URL.\r\nThe document was kept as " +
                                                    home_.path() + "Unsent/"));
    EXPECT_THAT(messages_[0], HasSubstr("UploadToForm() x=4"));
    // The names come from the fixed clock; the timeout keeps the document like any other transport
    // failure.
    EXPECT_EQ(unsentFiles(), (std::vector<std::string>{"NV-310_20240131142507.upload",
                                                       "NV-310_20240131142507.xml"}));
    // The log writes the error number as a signed 32-bit decimal: 0x80072EE2 is 2147954402, and
    // 2147954402 − 4294967296 = −2147012894.
    EXPECT_THAT(readFile(paths_.errorLog()),
                HasSubstr("      Error Num=-2147012894  Timeout uploading to URL."));
}

// A stop does not wait for a service that hangs: the upload under way is
// given up (it would take the minute's limit otherwise) and so is every later
// one, each document kept in Unsent/.
TEST_F(WebUploadTest, AStopGivesUpTheUploadUnderWayAndEveryLaterOne) {
    services_.timeLimit = std::chrono::minutes(1);
    server_.answer({{200, "OK", "OK", 100}});
    // abandon() is called from another thread once the first request is in, as a stop would, while
    // the upload thread is still waiting for the answer.
    std::thread stop([this] {
        EXPECT_TRUE(server_.waitForRequests(1));
        transport_.abandon();
    });
    EXPECT_FALSE(uploader_.UploadXMLDataFile(job("<first/>")));
    stop.join();
    // After abandon() the transport sends nothing: the second upload fails at once and the server
    // still counts one request.
    EXPECT_FALSE(uploader_.UploadXMLDataFile(job("<second/>")));
    EXPECT_EQ(server_.requests().size(), 1u);
    ASSERT_EQ(messages_.size(), 2u);
    for (const std::string& message : messages_)
        EXPECT_THAT(message, ::testing::StartsWith("Error Num=80072EFE\r\nThe upload was given "
                                                   "up as the program stopped"));
    // Four files: both documents are kept, each with its .xml and .upload.
    EXPECT_EQ(unsentFiles().size(), 4u);
}

// One way a certificate check fails: the host written in the URL and the security keys written to
// the ini.
struct CertificateCase {
    std::string name;
    std::string host;     // how the URL names the service
    std::string iniLines; // the web connection's security keys
};

TEST_F(WebUploadTest, RefusesAServiceWhoseCertificateDoesNotVerify) {
    TempFolder other;
    const Certificate stranger =
        makeCertificate(other.path(), "stranger", "127.0.0.1", "IP:127.0.0.1");
    const CertificateCase cases[] = {
        {"the system's authorities only", "127.0.0.1", ""},
        {"another authority", "127.0.0.1", "CACertificateFile=" + stranger.certificateFile},
        {"a name the certificate lacks", "localhost",
         "CACertificateFile=" + server_.certificateFile()},
        {"a missing authority file", "127.0.0.1", "CACertificateFile=missing.pem"},
    };
    for (const CertificateCase& item : cases) {
        SCOPED_TRACE(item.name);
        // An empty iniLines row still writes the section, so it has no CA key at all.
        setWebConnection(item.iniLines + "\r\n");
        messages_.clear();
        UploadJob upload = job("<Data/>");
        upload.account.url =
            "https://" + item.host + ":" + std::to_string(server_.port()) + kServicePath;
        EXPECT_FALSE(uploader_.UploadXMLDataFile(upload));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_THAT(messages_[0], ::testing::StartsWith("Error Num=80072F8F\r\n"));
    }
    // Every refusal happens during the handshake, before any request reaches the server.
    EXPECT_TRUE(server_.requests().empty());
}

TEST_F(WebUploadTest, SaysAtEveryUploadThatVerificationIsSwitchedOff) {
    // A lower-case n switches verification off as N does.
    setWebConnection("VerifyServerCertificate=n\r\n");
    // A reminder in the log only: the window stays where the user put it.
    EXPECT_CALL(view_, ShowAppWindow()).Times(0);
    EXPECT_TRUE(uploader_.UploadXMLDataFile(job("<Data/>")));
    EXPECT_TRUE(uploader_.UploadXMLDataFile(job("<Data/>")));

    EXPECT_TRUE(messages_.empty());
    const std::string log = readFile(paths_.errorLog());
    // The mention is logged at Error Num=0 at each upload, not once per run; the second find
    // starts past the first, so it must find a second copy.
    const std::string mention = "Error in: UploadToForm() x=2\r\n      Error Num=0  The web "
                                "service's certificate is not verified (VerifyServerCertificate=N)";
    const std::size_t first = log.find(mention);
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(log.find(mention, first + 1), std::string::npos);
    EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(WebUploadTest, ReportsAServiceThatCannotBeReached) {
    // Port 1 refuses the connection, while an ftp scheme and an empty URL are refused as invalid
    // URLs before any connection.
    const std::pair<std::string, std::string> cases[] = {
        {"https://127.0.0.1:1/x?", "Error Num=80072EFD\r\nA connection with the server could "
                                   "not be established: "},
        {"ftp://127.0.0.1/x?", "Error Num=80072EE5\r\nThe URL is invalid: "},
        {"", "Error Num=80072EE5\r\nThe URL is invalid: "},
    };
    for (const auto& [url, shown] : cases) {
        SCOPED_TRACE(url);
        messages_.clear();
        UploadJob upload = job("<Data/>");
        upload.account.url = url;
        EXPECT_FALSE(uploader_.UploadXMLDataFile(upload));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_THAT(messages_[0], ::testing::StartsWith(shown));
        // The message must not carry the URL's query, where the encoded password p%26ss sits.
        EXPECT_THAT(messages_[0], ::testing::Not(HasSubstr("p%26ss")));
    }
}

TEST_F(WebUploadTest, KeepsFailedDocumentsAndSendsThemOldestFirstEachUnderItsOwnName) {
    // Answers are used one per request in this order: <first/> meets 500, <second/> meets 503,
    // <third/> meets 200, and the retry of <first/> meets 500 again.
    server_.answer({{500, "Internal Server Error", "", 0},
                    {503, "Service Unavailable", "", 0},
                    {200, "OK", "OK", 0},
                    {500, "Internal Server Error", "", 0}});
    EXPECT_FALSE(uploader_.UploadXMLDataFile(job("<first/>", "DEV-1")));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0],
              "Error Num=80040259\r\nHTTP error: 500 - Internal Server Error\r\nThe document was "
              "kept as " +
                  home_.path() +
                  "Unsent/NV-310_20240131142507.xml and will be sent again by itself.\r\n"
                  "UploadToForm() x=5\r\n\r\n\r\nPlease contact your Calvetor "
                  "Service representative.");
    // The clock was set back: the second document's name sorts first.
    clock_ = FixedClock({2024, 1, 31, 14, 20, 0});
    // Kept as ...142000, which sorts before <first/>'s ...142507, yet <first/> is retried first:
    // the backlog follows the order in which documents were kept, not their names.
    EXPECT_FALSE(uploader_.UploadXMLDataFile(job("<second/>", "DEV-2")));
    clock_ = FixedClock({2024, 1, 31, 14, 27, 0});
    messages_.clear();

    // The third succeeds and leaves the backlog alone; the first is tried
    // again and fails again, so the second waits.
    EXPECT_TRUE(uploader_.UploadXMLDataFile(job("<third/>", "DEV-1")));
    ASSERT_EQ(server_.requests().size(), 3u);
    // Only the retry of <first/> goes out; its failure stops sendKept before <second/>.
    sendKept();
    ASSERT_EQ(server_.requests().size(), 4u);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], HasSubstr("HTTP error: 500 - Internal Server Error\r\nThe document "
                                        "was kept as " +
                                        home_.path() + "Unsent/NV-310_20240131142507.xml"));
    EXPECT_EQ(unsentFiles(), (std::vector<std::string>{
                                 "NV-310_20240131142000.upload", "NV-310_20240131142000.xml",
                                 "NV-310_20240131142507.upload", "NV-310_20240131142507.xml"}));

    // Once the service takes them, both go, each under its own name and
    // device id.
    server_.answer({{200, "OK", "OK", 0}});
    EXPECT_TRUE(uploader_.UploadXMLDataFile(job("<fourth/>", "DEV-3")));
    sendKept();
    const std::vector<ReceivedRequest> received = server_.requests();
    // Seven requests: the three uploads, the failed retry, <fourth/>, then <first/> and <second/>
    // from the backlog.
    ASSERT_EQ(received.size(), 7u);
    const auto sent = [&received](std::size_t index, const std::string& name,
                                  const std::string& device, const std::string& document) {
        SCOPED_TRACE(index);
        EXPECT_THAT(received[index].target, ::testing::EndsWith("&mac_id=" + device));
        EXPECT_THAT(received[index].body, HasSubstr("filename=\"" + name + "\"\r\n"));
        EXPECT_THAT(received[index].body, HasSubstr("\r\n\r\n" + document + "\r\n--"));
    };
    // A new document at 14:27 is named ...142700 whichever device sends it, while each kept
    // document keeps the name and device it was kept with.
    sent(2, "NV-310_20240131142700", "DEV-1", "<third/>");
    sent(3, "NV-310_20240131142507", "DEV-1", "<first/>");
    sent(4, "NV-310_20240131142700", "DEV-3", "<fourth/>");
    sent(5, "NV-310_20240131142507", "DEV-1", "<first/>");
    sent(6, "NV-310_20240131142000", "DEV-2", "<second/>");
    EXPECT_TRUE(unsentFiles().empty());
}

// A document the service refuses would be refused at every retry: it is set
// aside with the service's answer, reported once, and no longer holds back
// the documents behind it. Documents the service did not take for other
// reasons (a server error, "try again later") keep their place and order.
TEST_F(WebUploadTest, SetsRefusedDocumentsAsideAndKeepsTheQueueMoving) {
    const std::string unsent = home_.path() + "Unsent/";
    const std::string refused = unsent + "Refused/";
    // A new document, then the backlog.
    const auto uploadAt = [&](int minute, const std::string& document) {
        clock_ = FixedClock({2024, 1, 31, 14, minute, 0});
        messages_.clear();
        const bool uploaded = uploader_.UploadXMLDataFile(job(document));
        if (uploaded) sendKept();
        return uploaded;
    };
    // <first/> meets 503 and <second/> meets 429, so both are kept. Then <third/> is taken, the
    // retry of <first/> gets a 200 whose text is an error, and <second/> meets 500.
    server_.answer({{503, "Service Unavailable", "", 0},
                    {429, "Too Many Requests", "", 0},
                    {200, "OK", "OK", 0},
                    {200, "OK", "Error: unknown device", 0},
                    {500, "Internal Server Error", "", 0}});
    EXPECT_FALSE(uploadAt(20, "<first/>"));
    EXPECT_FALSE(uploadAt(21, "<second/>"));
    EXPECT_EQ(unsentFiles().size(), 4u);

    // The third is taken; the first is refused and set aside, the second
    // meets a server error and waits.
    EXPECT_TRUE(uploadAt(22, "<third/>"));
    // Two messages: <first/> was refused and set aside, and sendKept went on to <second/>, which
    // met a server error and stopped the replay.
    ASSERT_EQ(messages_.size(), 2u);
    EXPECT_EQ(messages_[0], "Error Num=8004025A\r\nError: unknown device\r\nThe service refused "
                            "the document: it was moved to " +
                                refused +
                                "NV-310_20240131142000.xml and will not be sent again.\r\n"
                                "UploadToForm() x=6\r\n\r\n\r\nPlease contact your Calvetor "
                                "Service representative.");
    EXPECT_THAT(messages_[1], HasSubstr("HTTP error: 500 - Internal Server Error\r\nThe document "
                                        "was kept as " +
                                        unsent + "NV-310_20240131142100.xml"));
    // The .answer file holds the status line, a blank line and the service's text.
    EXPECT_EQ(readFile(refused + "NV-310_20240131142000.answer"),
              "HTTP 200 OK\r\n\r\nError: unknown device");
    EXPECT_EQ(readFile(refused + "NV-310_20240131142000.xml"), "<first/>");

    // A new document that is refused goes aside at once; the queue waits
    // for a success.
    server_.answer({{400, "Bad Request", "missing qualifier", 0}});
    // A 400 refuses at once, where 429 and 5xx keep; the failure means no backlog replay.
    EXPECT_FALSE(uploadAt(23, "<fourth/>"));
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], HasSubstr("moved to " + refused + "NV-310_20240131142300.xml"));
    EXPECT_EQ(readFile(refused + "NV-310_20240131142300.answer"),
              "HTTP 400 Bad Request\r\n\r\nmissing qualifier");

    // Nothing refused is sent again: the backlog is only the second.
    const std::size_t before = server_.requests().size();
    server_.answer({{200, "OK", "OK", 0}});
    EXPECT_TRUE(uploadAt(24, "<fifth/>"));
    EXPECT_TRUE(messages_.empty());
    std::vector<ReceivedRequest> received = server_.requests();
    // Two requests: <fifth/> and the only document still in the backlog, <second/>.
    ASSERT_EQ(received.size(), before + 2);
    EXPECT_THAT(received.back().body, HasSubstr("<second/>"));
    // Refused/ sits inside Unsent/ and is the only entry left.
    EXPECT_EQ(unsentFiles(), std::vector<std::string>{"Refused"});

    // Moved back with its note, a refused document is sent again.
    for (const char* extension : {".xml", ".upload"})
        std::filesystem::rename(refused + "NV-310_20240131142000" + extension,
                                unsent + "NV-310_20240131142000" + extension);
    EXPECT_TRUE(uploadAt(25, "<sixth/>"));
    received = server_.requests();
    EXPECT_THAT(received.back().body, HasSubstr("<first/>"));
    EXPECT_EQ(unsentFiles(), std::vector<std::string>{"Refused"});
}

// The document of a multipart upload body ("" for a body cut short).
std::string uploadedDocument(const ReceivedRequest& request) {
    // Example: for a body "...text/xml\r\n\r\n<a/>\r\n--…--\r\n\r\n", start is the blank line
    // after the part headers and end is the CRLF before the closing delimiter, giving "<a/>". The
    // rfind finds that CRLF because the trailing "--\r\n\r\n" holds no "\r\n--".
    const std::string& body = request.body;
    const std::size_t start = body.find("\r\n\r\n");
    const std::size_t end = body.rfind("\r\n--");
    if (request.dropped || start == std::string::npos || end == std::string::npos || end < start)
        return "";
    return body.substr(start + 4, end - start - 4);
}

// One way the service can fail an upload, what the message must start with, and what the server
// must have seen.
struct ServiceFault {
    const char* name;
    std::function<void(HttpsTestServer&)> arrange;
    std::string shown;        // the start of the message box text
    std::size_t requestsSeen; // by the service, whole or cut short
    bool tookDocument;        // whole, without the answer reaching the program
};

// Whatever goes wrong on the way to the service, the document waits in
// Unsent/ and arrives once the service is back, once: a second time only
// when the service had taken it but its answer never came.
TEST_F(WebUploadTest, KeepsEveryDocumentThroughServiceFaultsAndDeliversItOnceBack) {
    // Two seconds makes the delayed answer time out while the other faults fail at once.
    services_.timeLimit = std::chrono::milliseconds(2000);
    const ServiceFault faults[] = {
        {"drops the connection mid-request",
         [](HttpsTestServer& server) { server.answer({ServerAnswer{.drop = true}}); },
         "Error Num=80072EFE\r\nThe connection with the server was terminated abnormally: ", 1,
         false},
        {"answers after the time limit",
         [](HttpsTestServer& server) {
             // The request arrives whole, so the service holds the document though the program
             // gives up waiting.
             server.answer({{200, "OK", "OK", 30}});
         },
         "Error Num=80072EE2\r\nTimeout uploading to URL.\r\n", 1, true},
        {"answers 500",
         [](HttpsTestServer& server) {
             server.answer({{500, "Internal Server Error", "", 0}});
         },
         "Error Num=80040259\r\nHTTP error: 500 - Internal Server Error\r\n", 1, false},
        {"is not there", [](HttpsTestServer& server) { server.stop(); },
         "Error Num=80072EFD\r\nA connection with the server could not be established: ", 0, false},
    };
    std::vector<std::string> documents;
    for (const ServiceFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Minutes 20 to 23 give each document its own name, ...142000 to ...142300, in the order
        // kept.
        const int minute = 20 + static_cast<int>(documents.size());
        documents.push_back("<document minute=\"" + std::to_string(minute) + "\"/>");
        clock_ = FixedClock({2024, 1, 31, 14, minute, 0});
        fault.arrange(server_);
        const std::size_t seenBefore = server_.requests().size();
        messages_.clear();

        EXPECT_FALSE(uploader_.UploadXMLDataFile(job(documents.back())));
        ASSERT_EQ(messages_.size(), 1u);
        EXPECT_THAT(messages_[0], ::testing::StartsWith(fault.shown));
        EXPECT_THAT(messages_[0],
                    HasSubstr("The document was kept as " + home_.path() +
                              "Unsent/NV-310_2024013114" + std::to_string(minute) + "00.xml"));
        // The kept files add up: two per document so far, none of them lost to a later fault.
        EXPECT_EQ(unsentFiles().size(), 2 * documents.size());
        EXPECT_EQ(server_.requests().size(), seenBefore + fault.requestsSeen);
        // Only the timeout row delivered the document; it arrives again from the backlog, so the
        // service sees it twice in all.
        if (fault.tookDocument) {
            EXPECT_EQ(uploadedDocument(server_.requests().back()), documents.back());
        }
    }

    // Back: the next document goes out, and the kept ones follow, oldest
    // first, each once.
    server_.start();
    server_.answer({{200, "OK", "OK", 0}});
    const std::size_t seenBefore = server_.requests().size();
    clock_ = FixedClock({2024, 1, 31, 14, 30, 0});
    messages_.clear();
    EXPECT_TRUE(uploader_.UploadXMLDataFile(job("<back/>")));
    sendKept();
    EXPECT_TRUE(messages_.empty());
    EXPECT_TRUE(unsentFiles().empty());

    std::vector<std::string> arrived;
    const std::vector<ReceivedRequest> received = server_.requests();
    // Only the requests after the faults count, so the early copy from the timeout row is not in
    // arrived.
    for (std::size_t i = seenBefore; i < received.size(); ++i)
        arrived.push_back(uploadedDocument(received[i]));
    // The new document goes first, then the kept ones in the order they were kept, each once.
    documents.insert(documents.begin(), "<back/>");
    EXPECT_EQ(arrived, documents);
}

TEST_F(WebUploadTest, KeepsNothingOfADocumentThatMustNotBeSentLater) {
    server_.answer({{500, "Internal Server Error", "", 0}});
    UploadJob test = job("<Test/>");
    // With this flag false a failed upload writes nothing to Unsent/, and the message does not
    // mention it.
    test.keepWhenFailed = false;
    EXPECT_FALSE(uploader_.UploadXMLDataFile(test));
    EXPECT_TRUE(unsentFiles().empty());
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], ::testing::Not(HasSubstr("Unsent")));
}

TEST_F(WebUploadTest, PresentsTheConfiguredClientCertificate) {
    EXPECT_TRUE(uploader_.UploadXMLDataFile(job("<Data/>")));
    // The certificate is copied into the home folder so the ini can name it relatively, while the
    // key is named by its full path.
    std::filesystem::copy_file(client_.certificateFile, home_.file("client.pem"));
    // The ini is rewritten whole, so the CA key is written again or verification would fail.
    setWebConnection("CACertificateFile=" + server_.certificateFile() +
                     "\r\nClientCertificateFile=client.pem\r\nClientKeyFile=" + client_.keyFile +
                     "\r\n");
    EXPECT_TRUE(uploader_.UploadXMLDataFile(job("<Data/>")));

    const std::vector<ReceivedRequest> received = server_.requests();
    ASSERT_EQ(received.size(), 2u);
    // The first upload had no client keys and presented no certificate.
    EXPECT_EQ(received[0].clientName, "");
    EXPECT_EQ(received[1].clientName, "calvetor-client");
}

// Records what would have been sent and answers OK.
class RecordingTransport : public HttpTransport {
  public:
    // Answers 200 with the text OK, so every upload counts as delivered and only the recorded
    // requests matter.
    HttpResponse post(const HttpRequest& request) override {
        requests.push_back(request);
        return {TransportFailure::None, "", 200, "OK", "OK"};
    }
    std::vector<HttpRequest> requests;
};

// An option that libcurl does not take fails the upload and says which,
// instead of the request going out without it.
TEST_F(UploadFixture, AnOptionLibcurlRefusesFailsTheUploadAndIsNamed) {
    recordMessages();
    // libcurl takes no text longer than 8 MB: a URL that long would have
    // gone out as no URL at all.
    CurlTransport transport;
    UnsentDocuments outbox{home_.path() + "Unsent/"};
    UploadServices services{reporter_, transport, clock_, home_.path(), outbox};
    UploadJob upload{
        "NV-310", true,
        1,        {"http://127.0.0.1:9/" + std::string(9000000, 'a') + "?", "u", "p", "q", "d"},
        "<x/>",   false};
    EXPECT_FALSE(WebUploader(services).UploadXMLDataFile(upload));
    ASSERT_EQ(messages_.size(), 1u);
    // The message names the option that libcurl refused.
    EXPECT_THAT(messages_[0], ::testing::StartsWith("Error Num=80072EE9\r\nThe upload could not "
                                                    "be set up: libcurl refused the option "
                                                    "CURLOPT_URL: "));
}

TEST_F(UploadFixture, UsesTheSecuritySettingsForHttpsUrlsOnly) {
    // The CA file is absolute, the client certificate relative, and no key file is set.
    setWebConnection("CACertificateFile=/etc/emr/ca.pem\r\nClientCertificateFile=me.pem\r\n"
                     "VerifyServerCertificate=N\r\n");
    RecordingTransport transport;
    UnsentDocuments outbox{home_.path() + "Unsent/"};
    const UploadServices services{reporter_, transport, clock_, home_.path(), outbox};
    WebUploader uploader(services);
    for (const char* url : {"HTTPS://emr.example/x?", "http://emr.example/x?"})
        EXPECT_TRUE(
            uploader.UploadXMLDataFile({"NV-310", false, 1, {url, "", "", "", ""}, "<D/>"}));

    ASSERT_EQ(transport.requests.size(), 2u);
    const TlsSettings& secure = transport.requests[0].tls;
    EXPECT_FALSE(secure.verifyServer);
    EXPECT_EQ(secure.caBundleFile, "/etc/emr/ca.pem");
    // A relative file name is joined to the home folder; an absolute one is kept as it is.
    EXPECT_EQ(secure.clientCertificateFile, home_.path() + "me.pem");
    EXPECT_EQ(secure.clientKeyFile, "");
    // Services built without a limit use kUploadTimeLimit.
    EXPECT_EQ(transport.requests[0].timeLimit, kUploadTimeLimit);

    const TlsSettings& plain = transport.requests[1].tls;
    EXPECT_TRUE(plain.verifyServer);
    EXPECT_EQ(plain.caBundleFile, "");
    EXPECT_EQ(plain.clientCertificateFile, "");
    // Only the https upload went unverified, and only it says so.
    const std::string log = readFile(paths_.errorLog());
    const std::string mention = "VerifyServerCertificate=N";
    // find equals rfind only when the mention appears once, for the https upload.
    EXPECT_EQ(log.find(mention), log.rfind(mention));
}

} // namespace
} // namespace calvetor::capture
