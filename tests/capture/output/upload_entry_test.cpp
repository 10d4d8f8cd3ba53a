/*
 * Tests the web upload path end to end against a local HTTPS server. It uses a program folder
 * whose channel 1 and ECP web connection are written to the ini file, then read the way start-up
 * reads them. PrepareUpload builds a job from the channel and connection settings, and RunUpload
 * sends it. The connection test uses TestUploadJob and RunTestUpload, which send a test document
 * from the program folder and keep nothing when sending fails. Prompts are checked through the
 * fixture's prompt mock.
 */
#include "output/web_upload.hpp"

#include "settings/comm_params.hpp"
#include "settings/password_cipher.hpp"
#include "settings/web_connections.hpp"
#include "support/https_test_server.hpp"
#include "support/program_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace calvetor::capture {
namespace {

using ::testing::_;
using ::testing::HasSubstr;
using namespace testing;

// A program folder whose channel 1 uploads to a local HTTPS service, with the
// program's uploads set up as start-up sets them up.
class UploadEntryTest : public ProgramFolderFixture {
  protected:
    // The fixture's clock is fixed at 2024-01-31 14:25:07, which is where the time stamp in the
    // uploaded file name comes from.
    UploadEntryTest() : ProgramFolderFixture({2024, 1, 31, 14, 25, 7}) {
        // The ini file must be written before the settings are read below. The URL ends in & so
        // the program's own parameters follow it directly.
        writeFile(paths_.ini(), "[1]\r\nDeviceName=NV-810(USB)\r\nConnection=ECP\r\n"
                                "UniqueXMLFileName=Y\r\nWebDeviceID=LENS 1\r\n"
                                "[Equipment]\r\nNumber=1\r\n"
                                "1=NV-810(USB):0:NONE:2:3:1000:115200:8:N:1\r\n"
                                "[\"WebConnection.ECP\"]\r\nUserName=station\r\nPassword=" +
                                    PasswordCipher::encrypt("se&cret") +
                                    "\r\nParameter1=CLINIC\r\nURL=" + server_.origin() +
                                    "/upload?src=calvetor&\r\nCACertificateFile=" +
                                    server_.certificateFile() + "\r\n");
        // The channel reads its settings first, because the connection settings that follow are
        // loaded from the same ini file.
        channel_.ReadDeviceParams(1);
        connections_.LoadAll(ini_, reporter_);
    }

    // The connection test as the window runs it.
    bool testUpload(const WebConnections& connections) {
        const std::optional<UploadJob> job = uploads_.TestUploadJob(channel_, connections);
        return job && uploads_.RunTestUpload(*job);
    }

    HttpsTestServer server_;
    CurlTransport transport_;
    // The members are built in the order declared. The outbox and transport come before the
    // services that hold them, and the services come before the uploads that use them.
    UnsentDocuments outbox_{home_.path() + "Unsent/"};
    UploadServices services_{reporter_, transport_, clock_, home_.path(), outbox_};
    Uploads uploads_{services_};
    clsCommParams channel_{ini_};
    WebConnections connections_;
};

TEST_F(UploadEntryTest, UploadsWithTheChannelsAndTheConnectionsSettings) {
    // A successful upload shows no message.
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    const std::optional<UploadJob> job =
        uploads_.PrepareUpload(channel_, channel_.EquipName(), *connections_.Item("ECP"), "<Doc/>");
    ASSERT_TRUE(job && uploads_.RunUpload(*job));

    const std::vector<ReceivedRequest> received = server_.requests();
    ASSERT_EQ(received.size(), 1u);
    // The password is encrypted in the ini file and sent decrypted, with & encoded as %26.
    // Parameter1 becomes qualifier, and the web device id becomes mac_id with its space encoded as
    // %20.
    EXPECT_EQ(received[0].target, "/upload?src=calvetor&username=station&password=se%26cret"
                                  "&qualifier=CLINIC&mac_id=LENS%201");
    // The equipment name loses its (USB) suffix and takes the fixed clock's time, because the
    // channel asks for unique names.
    EXPECT_THAT(received[0].body, HasSubstr("filename=\"NV-810_20240131142507\"\r\n"));
}

TEST_F(UploadEntryTest, TheConnectionTestSendsTheTestDocumentAndKeepsNothing) {
    writeFile(paths_.file("WebTest01.xml"), "<Test>1</Test>");
    EXPECT_TRUE(testUpload(connections_));
    ASSERT_EQ(server_.requests().size(), 1u);
    // The test document is sent unchanged as the body of the multipart part.
    EXPECT_THAT(server_.requests()[0].body, HasSubstr("\r\n\r\n<Test>1</Test>\r\n--"));

    // The server now answers 500, which is reported with its status and makes the test fail.
    server_.answer({{500, "Internal Server Error", "", 0}});
    EXPECT_CALL(prompt_, showMessage(HasSubstr("HTTP error: 500"), _, _, _));
    EXPECT_FALSE(testUpload(connections_));
    // A failed connection test leaves no Unsent folder in the program folder.
    EXPECT_FALSE(std::filesystem::exists(paths_.file("Unsent")));
}

TEST_F(UploadEntryTest, TheConnectionTestReportsWhatItLacks) {
    // Without WebTest01.xml in the program folder, the message names the missing file and nothing
    // is sent.
    EXPECT_CALL(prompt_, showMessage(HasSubstr("WebTest01.xml"), _, _, _));
    EXPECT_FALSE(testUpload(connections_));

    writeFile(paths_.file("WebTest01.xml"), "<Test/>");
    // The ini file is emptied, so the newly loaded connections hold none, while the channel still
    // names ECP from its earlier read.
    writeFile(paths_.ini(), "");
    WebConnections localOnly;
    localOnly.LoadAll(ini_, reporter_);
    EXPECT_CALL(prompt_, showMessage(HasSubstr("No web connection settings for ECP.\r\n"
                                               "TestXMLUpload() x=2"),
                                     _, _, _));
    EXPECT_FALSE(testUpload(localOnly));
    // Neither failing test reached the server.
    EXPECT_TRUE(server_.requests().empty());
}

} // namespace
} // namespace calvetor::capture
