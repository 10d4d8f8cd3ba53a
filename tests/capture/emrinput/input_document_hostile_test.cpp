// Documents come from another system: hostile or broken ones are refused
// before anything of them is used, and nothing is sent.
#include "support/emr_document_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace calvetor::capture {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using namespace testing;

// Writes a secret file that hostile documents try to pull in, and turns the receive-data trace on.
// The tests can then check that neither the secret nor a trace of a refused document is written.
class HostileDocumentTest : public InputDocumentTest {
  protected:
    HostileDocumentTest() {
        writeFile(secret_, "TOP-SECRET");
        reporter_.setWriteReceiveDataLog(true);
    }

    // The standard document with `text` in place of the patient's name.
    static std::string withPatientName(const std::string& text) {
        XmlNode document = StandardDocument();
        document.set("Header/PatientName", "@NAME@");
        std::string xml = document.xml();
        return xml.replace(xml.find("@NAME@"), 6, text);
    }

    // A valid document padded with a comment to exactly `size` bytes.
    static std::string paddedTo(std::size_t size) {
        const std::string xml = StandardDocument().xml();
        return xml + "<!--" + std::string(size - xml.size() - 7, 'x') + "-->";
    }

    std::string secret_ = home_.file("secret.txt");
};

// Nine levels of ten references each make lol9 expand to 10^9 copies of lol0.
TEST_F(HostileDocumentTest, EachIsRefusedAsUnloadableAndNothingIsSent) {
    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE CalvetorData-XML [\n"
                         "<!ENTITY lol0 \"lol\">\n";
    for (int level = 1; level <= 9; ++level) {
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"";
        for (int i = 0; i < 10; ++i)
            laughs += "&lol" + std::to_string(level - 1) + ";";
        laughs += "\">\n";
    }
    laughs += "]>\n" + withPatientName("&lol9;");
    std::string opening, closing;
    // One hundred thousand nested elements inside the root.
    for (int depth = 0; depth < 100000; ++depth) {
        opening += "<a>";
        closing += "</a>";
    }

    const std::pair<const char*, std::string> documents[] = {
        {"billion laughs", laughs},
        {"external entity", "<?xml version=\"1.0\"?>\n<!DOCTYPE CalvetorData-XML [<!ENTITY s "
                            "SYSTEM \"file://" +
                                secret_ + "\">]>\n" + withPatientName("&s;")},
        {"external DTD", "<?xml version=\"1.0\"?>\n<!DOCTYPE CalvetorData-XML SYSTEM "
                         "\"http://192.0.2.1/calvetor.dtd\">\n" +
                             StandardDocument().xml()},
        {"two roots", StandardDocument().xml() + StandardDocument().xml()},
        {"bytes not UTF-8",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + withPatientName("Doe \xFF\xFE Jane")},
        {"deep nesting", "<CalvetorData-XML>" + opening + closing + "</CalvetorData-XML>"},
        {"oversized", paddedTo(kMaxInputDocumentSize + 1)},
        {"empty", ""},
    };
    // Every refusal is a single load-failure report ending in x=2. Processing afterwards also
    // fails and leaves MsgToDevice empty, as a failed load keeps no document.
    for (const auto& [what, text] : documents) {
        prompt_.shown.clear();
        EXPECT_FALSE(input_.LoadInputXMLFile(write(text))) << what;
        EXPECT_THAT(prompt_.shown,
                    ElementsAre(AllOf(StartsWith("Error Num=80040203\r\nXML Document failed to "
                                                 "load.\r\nError #: "),
                                      HasSubstr("LoadInputXMLFile(AutoDioptrixMS) x=2"))))
            << what;
        EXPECT_FALSE(input_.ProcessInputXMLFile()) << what;
        EXPECT_EQ(input_.MsgToDevice(), "") << what;
    }
    // The secret's text reaches no log, and no trace log exists although the switch is on.
    EXPECT_THAT(errorLog(), Not(HasSubstr("TOP-SECRET")));
    EXPECT_FALSE(fileExists(paths_.traceLog()));
}

TEST_F(HostileDocumentTest, RefusalsSayWhy) {
    EXPECT_FALSE(
        input_.LoadInputXMLFile(write("<!DOCTYPE CalvetorData-XML [<!ENTITY s SYSTEM \"file://" +
                                      secret_ + "\">]>\n" + withPatientName("&s;"))));
    EXPECT_FALSE(input_.LoadInputXMLFile(write(paddedTo(kMaxInputDocumentSize + 1))));
    ASSERT_EQ(prompt_.shown.size(), 2u);
    EXPECT_THAT(prompt_.shown[0], HasSubstr("DTD is prohibited"));
    EXPECT_THAT(prompt_.shown[1], HasSubstr("The document is larger than 1048576 bytes "
                                            "(1048577 bytes).\r\nLine #: 0\r\n"));
}

TEST_F(HostileDocumentTest, FilesThatAreNoDocumentAreRefusedWithoutWaiting) {
    // A pipe without a writer would block a plain read for ever.
    const std::string pipe = home_.file("order.xml");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(input_.LoadInputXMLFile(pipe));
    // A directory is refused in the same way as the pipe.
    EXPECT_FALSE(input_.LoadInputXMLFile(home_.path()));
    ASSERT_EQ(prompt_.shown.size(), 2u);
    for (const std::string& shown : prompt_.shown)
        EXPECT_THAT(shown, StartsWith("Error Num=80040203\r\nXML Document failed to load."));
    EXPECT_EQ(input_.MsgToDevice(), "");
}

// The limit is inclusive: a 4096-byte file fails with a limit of 4095 and loads with 4096.
TEST_F(HostileDocumentTest, TheParserReadsNoMoreThanItsLimit) {
    XmlDocument parser;
    const std::string path = write(paddedTo(4096));
    EXPECT_FALSE(parser.load(path, 4095));
    EXPECT_THAT(parser.parseError().reason, StartsWith("The document is larger than 4095 bytes."));
    EXPECT_TRUE(parser.load(path, 4096));
}

// A document of exactly kMaxInputDocumentSize, 1048576 bytes, both loads and translates.
TEST_F(HostileDocumentTest, ADocumentOfExactlyTheLimitIsRead) {
    const std::string path = write(paddedTo(kMaxInputDocumentSize));
    ASSERT_EQ(readFile(path).size(), 1048576u);
    EXPECT_TRUE(input_.LoadInputXMLFile(path));
    EXPECT_TRUE(input_.ProcessInputXMLFile());
}

} // namespace
} // namespace calvetor::capture
