/*
 * Tests the web connection list and its record. It checks which sections add an ECP entry beside
 * the Local File entry, the defaults for missing keys, and how the password is held encrypted and
 * written. It also covers what happens when a password cannot be encrypted or decrypted, and how
 * SaveAll writes new sections and reports a failed write. Each test writes its own ini text with
 * useFile and loads it into fresh objects.
 */
#include "settings/web_connections.hpp"

#include "settings/password_cipher.hpp"
#include "support/program_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace calvetor::capture {
namespace {

using ::testing::_;
using ::testing::HasSubstr;
using namespace testing;

class WebParamsTest : public ProgramFolderFixture {
  protected:
    WebParamsTest() : ProgramFolderFixture({2025, 3, 4, 5, 6, 7}) {}

    // Replaces the whole ini text; objects see it only when they load or read again.
    void useFile(const std::string& text) { writeFile(ini_.path(), text); }
};

TEST_F(WebParamsTest, TheListHoldsLocalFileFirstAndEcpOnlyWithItsQuotedSection) {
    struct Case {
        std::string file;
        std::size_t count;
        const char* why;
    };
    // The section counts only with its quotes and at least one key. Its name matches in any case.
    const Case cases[] = {
        {"[1]\nDeviceName=NV-310\n", 1, "no web section"},
        {"[WebConnection.ECP]\nUserName=u\n", 1, "section name without its quotes"},
        {"[\"WebConnection.ECP\"]\n; only a comment\n", 1, "section without keys"},
        {"[\"WebConnection.ECP\"]\nURL=https://emr.example/x?\n", 2, "only a URL"},
        {"[\"webconnection.ecp\"]\nUserName=u\n", 2, "name in other case"},
    };
    for (const Case& item : cases) {
        useFile(item.file);
        WebConnections list;
        list.LoadAll(ini_, reporter_);
        ASSERT_EQ(list.Count(), item.count) << item.why;
        EXPECT_EQ(list.Item(1)->EMRConnectType(), 0) << item.why;
        EXPECT_EQ(list.Item("Local File"), list.Item(1)) << item.why;
        // HasEntry(1) tells whether a type-1 entry exists. Position 1 always holds Local File.
        EXPECT_EQ(list.HasEntry(1), item.count == 2) << item.why;
        if (item.count == 2) {
            EXPECT_EQ(list.Item(2)->EMRConnectType(), 1) << item.why;
            EXPECT_EQ(list.Item("ecp"), list.Item(2)) << item.why;
        }
        // Items are numbered from 1, and one past the last gives nullptr.
        EXPECT_EQ(list.Item(3), nullptr);
    }
}

TEST_F(WebParamsTest, ReadsTheSectionWithTheDefaultUrlForAMissingKey) {
    useFile("[\"WebConnection.ECP\"]\nURL=https://emr.example/x?\n");
    WebConnections list;
    list.LoadAll(ini_, reporter_);
    const clsWebParams& onlyUrl = *list.Item(2);
    EXPECT_EQ(onlyUrl.URL(), "https://emr.example/x?");
    EXPECT_EQ(onlyUrl.UserName(), "");
    EXPECT_EQ(onlyUrl.Password(), "");
    EXPECT_EQ(onlyUrl.Parameter1(), "");

    useFile("[\"WebConnection.ECP\"]\nUserName=station\nParameter1=Q\nURL=\n");
    list.LoadAll(ini_, reporter_);
    // An empty URL value counts as missing and brings the default, while the other keys keep what
    // the file gives.
    EXPECT_EQ(list.Item(2)->URL(), "https://emr.invalid/pos/!egweb.pub_device_dp?src=calvetor&");
    EXPECT_EQ(list.Item(2)->UserName(), "station");
}

TEST_F(WebParamsTest, TypeOneBringsTheDefaultUrl) {
    clsWebParams params(ini_, reporter_);
    EXPECT_EQ(params.URL(), "");
    // Setting type 1 fills the empty URL with the default.
    params.setEMRConnectType(1);
    EXPECT_EQ(params.URL(), kDefaultEcpUrl);
    // The section name carries its quotes.
    EXPECT_EQ(WebConnectionSection(1), "\"WebConnection.ECP\"");
}

TEST_F(WebParamsTest, ThePasswordIsKeptAndWrittenEncrypted) {
    useFile("; site\n[\"WebConnection.ECP\"]\nURL=https://emr.example/x?\n\n[Other]\nA=B\n");
    clsWebParams params(ini_, reporter_);
    params.setEMRConnectType(1);
    ASSERT_TRUE(params.ReadWebParams());
    params.setUserName("station");
    params.setPassword("S\xE9same 1");
    params.setParameter1("CLINIC");
    // StoredPassword gives the encrypted form, and Password the clear text.
    EXPECT_EQ(params.StoredPassword(), PasswordCipher::encrypt("S\xE9same 1"));
    EXPECT_EQ(params.Password(), "S\xE9same 1");
    ASSERT_TRUE(params.WriteWebParams());

    // Keys already in the section are rewritten in place, missing ones follow the last existing
    // key, and the next section with its blank line stays untouched.
    EXPECT_EQ(readFile(ini_.path()), "; site\n[\"WebConnection.ECP\"]\n"
                                     "URL=https://emr.example/x?\n"
                                     "UserName=station\n"
                                     "Password=" +
                                         params.StoredPassword() +
                                         "\n"
                                         "Parameter1=CLINIC\n"
                                         "Parameter2=\n"
                                         "\n[Other]\nA=B\n");

    // An empty password is stored as an empty value, not as an encrypted padding block.
    params.setPassword("");
    EXPECT_EQ(params.StoredPassword(), "");
    ASSERT_TRUE(params.WriteWebParams());
    EXPECT_EQ(ini_.GetString("\"WebConnection.ECP\"", "Password", "missing"), "");
}

// Without OpenSSL's legacy provider nothing can be encrypted. An empty
// encryption saved over the stored password would wipe it: the new password
// is refused with the cause, and the stored one is saved again as it was.
// Run in a fresh process, whose cipher has not been loaded yet.
TEST_F(WebParamsTest, APasswordThatCannotBeEncryptedKeepsTheStoredOne) {
    // The threadsafe style runs this test in a freshly started copy of the test binary, so the
    // cipher has not been loaded there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The test only checks that these exact characters survive, so they need not decrypt.
    const std::string stored = "0123456789ABCDEF";
    useFile("[\"WebConnection.ECP\"]\nUserName=station\nPassword=" + stored + "\n");
    // In the child, OPENSSL_MODULES points at a folder with no modules, so the legacy provider
    // cannot load. The child removes the program folder itself and leaves with _Exit, whose code
    // carries both checks.
    EXPECT_EXIT(
        {
            setenv("OPENSSL_MODULES", home_.file("no-providers").c_str(), 1);
            clsWebParams params(ini_, reporter_);
            params.setEMRConnectType(1);
            params.ReadWebParams();
            bool refused = false;
            try {
                params.setPassword("new secret");
            } catch (const Error& error) {
                // setPassword must throw this code rather than store an empty encryption. The
                // message printed to stderr is what EXPECT_EXIT matches.
                refused = error.number() == codes::kCannotCreateObject;
                std::fprintf(stderr, "%s\n", error.what());
            }
            const bool kept = params.StoredPassword() == stored && params.WriteWebParams() &&
                              ini_.GetString("\"WebConnection.ECP\"", "Password") == stored;
            std::filesystem::remove_all(home_.path());
            std::_Exit(refused && kept ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "The password cannot be encrypted: OpenSSL's legacy provider, which holds RC2, could not "
        "be loaded");
}

TEST_F(WebParamsTest, AStoredPasswordThatDoesNotDecryptReadsEmptyAndIsLogged) {
    useFile("[\"WebConnection.ECP\"]\nPassword=NOT-HEX\n");
    WebConnections list;
    list.LoadAll(ini_, reporter_);
    EXPECT_CALL(prompt_, showMessage(_, _, _, _)).Times(0);
    // A stored value that does not decrypt reads as empty and goes to the error log, never to a
    // message box.
    EXPECT_EQ(list.Item(2)->Password(), "");
    EXPECT_THAT(readFile(paths_.errorLog()),
                HasSubstr("Error in: clsWebParams.Password(ECP)\r\n      Error Num=5  The stored "
                          "password does not decrypt"));
}

TEST_F(WebParamsTest, SaveAllWritesEveryEntryAboveLocalFile) {
    useFile("[1]\nDeviceName=NV-310\n");
    WebConnections list;
    list.LoadAll(ini_, reporter_);
    // With only Local File there is nothing to write, and SaveAll still succeeds.
    ASSERT_TRUE(list.SaveAll());
    EXPECT_EQ(readFile(ini_.path()), "[1]\nDeviceName=NV-310\n") << "nothing to write";

    auto ecp = std::make_unique<clsWebParams>(ini_, reporter_);
    ecp->setEMRConnectType(1);
    ecp->setUserName("station");
    list.Add(std::move(ecp));
    // A default record has type 0, which Local File already holds, so Add throws.
    EXPECT_THROW(list.Add(std::make_unique<clsWebParams>(ini_, reporter_)), RuntimeError);
    ASSERT_TRUE(list.SaveAll());
    // The new section is appended with all five keys, URL last, and the empty password written
    // empty.
    EXPECT_EQ(readFile(ini_.path()),
              "[1]\nDeviceName=NV-310\n"
              "[\"WebConnection.ECP\"]\n"
              "UserName=station\n"
              "Password=\n"
              "Parameter1=\n"
              "Parameter2=\n"
              "URL=https://emr.invalid/pos/!egweb.pub_device_dp?src=calvetor&\n");

    // Its folder does not exist, so the write fails and SaveAll must answer false.
    IniFile unwritable(home_.file("missing/CalvetorCapture.ini"));
    auto lost = std::make_unique<clsWebParams>(unwritable, reporter_);
    lost->setEMRConnectType(1);
    WebConnections other;
    other.LoadAll(unwritable, reporter_);
    other.Add(std::move(lost));
    EXPECT_FALSE(other.SaveAll());
}

} // namespace
} // namespace calvetor::capture
