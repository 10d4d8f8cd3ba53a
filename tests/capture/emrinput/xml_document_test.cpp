/*
 * These tests load XML files from disk through XmlDocument and check how it finds elements and
 * reads text. Elements are found by exact name with child() or by slash-separated path with
 * select(), and a missing step gives an empty result. Text comes back trimmed, and the encoding
 * the document declares is honoured, including UTF-16 with a byte-order mark. A failed load leaves
 * no root and fills parseError() with the reason, line, column, byte offset, offending line and
 * file path. Documents that declare a document type are refused, and elements taken from one load
 * stay readable after the next.
 */
#include "emrinput/xml_document.hpp"

#include "support/test_support.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace testing;

class XmlDocumentTest : public ::testing::Test {
  protected:
    // The counter gives every call its own file, starting with input1.xml, so an earlier document
    // is never overwritten while the test still refers to it.
    std::string write(const std::string& text) {
        const std::string path = folder_.file("input" + std::to_string(++count_) + ".xml");
        writeFile(path, text);
        return path;
    }

    TempFolder folder_;
    XmlDocument document_;
    int count_ = 0;
};

TEST_F(XmlDocumentTest, FindsElementsByNameAndGivesTheirText) {
    ASSERT_TRUE(document_.load(
        write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<emr:calvetordata-xml xmlns:emr=\"urn:emr\">\n"
              "  <Header>\n"
              "    <Model> Visiquant </Model>\n"
              "    <Model>second</Model>\n"
              "    <PatientName>M\xC3\xBCller \xE2\x82\xAC \xE6\x97\xA5</PatientName>\n"
              "  </Header>\n"
              "  <DataSet/>\n"
              "</emr:calvetordata-xml>\n")));
    const auto root = document_.documentElement();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->baseName(), "calvetordata-xml");
    EXPECT_EQ(root->nodeName(), "emr:calvetordata-xml");

    // The surrounding spaces are trimmed, and of the two Model elements the first one is chosen.
    EXPECT_EQ(root->select("Header/Model")->text(), "Visiquant");
    // text() does not return the document's UTF-8 bytes: each character comes back as a single
    // byte, and one with no such byte becomes "?".
    EXPECT_EQ(root->child("Header")->child("PatientName")->text(), "M\xFCller \x80 ?");
    EXPECT_TRUE(root->child("DataSet"));
    // Names are matched case-sensitively.
    EXPECT_FALSE(root->child("header"));
    EXPECT_FALSE(root->select("Header/Model/Sphere"));
    EXPECT_FALSE(root->select("DataSet/Phoropter_Data/OD"));
    // The whole document's text begins with the first element's text, not with the indentation
    // before it.
    EXPECT_EQ(document_.text().substr(0, 9), "Visiquant");
}

TEST_F(XmlDocumentTest, ReadsTheEncodingTheDocumentDeclares) {
    ASSERT_TRUE(document_.load(write("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                                     "<r><n>Jos\xE9</n></r>")));
    EXPECT_EQ(document_.documentElement()->child("n")->text(), "Jos\xE9");

    // UTF-16 with a byte-order mark.
    const std::string ascii = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><r><n>ok</n></r>";
    std::string utf16 = "\xFF\xFE";
    for (char c : ascii)
        utf16 += {c, '\0'};
    ASSERT_TRUE(document_.load(write(utf16)));
    EXPECT_EQ(document_.documentElement()->child("n")->text(), "ok");
}

TEST_F(XmlDocumentTest, ABrokenDocumentTellsWhereAndWhy) {
    const std::string path = write("<r>\n  <Header>\n  </Headr>\n</r>\n");
    EXPECT_FALSE(document_.load(path));
    EXPECT_FALSE(document_.documentElement());
    const XmlParseError& error = document_.parseError();
    EXPECT_NE(error.errorCode, 0);
    EXPECT_THAT(error.reason, HasSubstr("mismatch"));
    EXPECT_EQ(error.reason.substr(error.reason.size() - 2), "\r\n");
    EXPECT_EQ(error.line, 3);
    EXPECT_GT(error.linePosition, 0);
    EXPECT_EQ(error.filePosition, 15 + error.linePosition);
    EXPECT_EQ(error.sourceText, "  </Headr>");
    EXPECT_EQ(error.url, path);

    EXPECT_FALSE(document_.load(folder_.file("absent.xml")));
    EXPECT_THAT(document_.parseError().reason, HasSubstr("cannot be read"));
    // An unreadable file and an empty one both fail the load, without throwing.
    EXPECT_FALSE(document_.load(write("")));
}

TEST_F(XmlDocumentTest, RefusesDocumentTypesSoNoEntityIsExpanded) {
    const std::string secret = folder_.file("secret.txt");
    writeFile(secret, "TOP-SECRET");
    const std::string path =
        write("<?xml version=\"1.0\"?>\n<!DOCTYPE r [<!ENTITY s SYSTEM \"file://" + secret +
              "\">]>\n<r><n>&s;</n></r>\n");
    // The document type is refused before the entity is read, so the secret file's content never
    // reaches text().
    EXPECT_FALSE(document_.load(path));
    EXPECT_THAT(document_.parseError().reason, HasSubstr("DTD is prohibited"));
    EXPECT_EQ(document_.parseError().line, 2);
    EXPECT_THAT(document_.text(), Not(HasSubstr("TOP-SECRET")));
}

TEST_F(XmlDocumentTest, ElementsOutliveALaterLoad) {
    ASSERT_TRUE(document_.load(write("<r><Header><Model>first</Model></Header></r>")));
    // The element handle is taken before the reload and is still read after it, to show that it
    // keeps the first document's content.
    const auto header = document_.documentElement()->child("Header");
    ASSERT_TRUE(document_.load(write("<r/>")));
    EXPECT_EQ(header->child("Model")->text(), "first");
}

} // namespace
} // namespace calvetor::capture
