/*
 * Checks the helpers that build an upload request from plain values: the multipart body that wraps
 * a document as a form field named file, the upload URL whose account values are percent-encoded
 * into its query, and the UTF-8 wire form of a single-byte document. Each is a pure function of
 * its inputs, so the expected strings are written out in full.
 */
#include "output/upload_request.hpp"

#include <gtest/gtest.h>

namespace calvetor::capture {
namespace {

TEST(MultipartBody, IsTheFormFieldFileAroundTheDocument) {
    // The document is copied byte for byte, its own CRLF included, between the part headers and
    // the closing delimiter, and the body ends with one more blank line after that delimiter.
    EXPECT_EQ(
        BuildMultipartBody("NV-310_20240131142507", "<a>\r\n</a>"),
        "------------------XqdssyvlEhpulbul\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"NV-310_20240131142507\"\r\n"
        "Content-Type: text/xml\r\n"
        "\r\n"
        "<a>\r\n</a>\r\n"
        "------------------XqdssyvlEhpulbul--\r\n"
        "\r\n");
    // The boundary is 16 dashes and 16 letters; the Content-Type header names it as it is, and
    // each delimiter line in the body adds two more leading dashes.
    EXPECT_EQ(kMultipartBoundary.size(), 32u);
    EXPECT_EQ(UploadContentType(),
              "multipart/form-data; charset=UTF-8; boundary=----------------XqdssyvlEhpulbul");
}

TEST(UploadURL, EncodesEveryValueSoThatNoneSplitsTheQuery) {
    // Each value holds characters that mean something in a query (space, &, =, +, #, %, /, ?, :),
    // and each of those comes out as %XX; only letters, digits and - . _ ~ stay as they are. The
    // service URL, already ending in &, is used as given.
    const UploadAccount account{"https://emr.example/pos/!egweb.pub_device_dp?src=calvetor&",
                                "dr smith", "p&ss=w+rd#1%", "Site/1?", "00:1A-2b.c_d~e"};
    EXPECT_EQ(BuildUploadURL(account),
              "https://emr.example/pos/!egweb.pub_device_dp?src=calvetor&username=dr%20smith"
              "&password=p%26ss%3Dw%2Brd%231%25&qualifier=Site%2F1%3F&mac_id=00%3A1A-2b.c_d~e");
    // The byte \xFC is sent as %C3%BC, so the account is converted to UTF-8 before encoding; empty
    // values still give their key with nothing after '='.
    EXPECT_EQ(BuildUploadURL({"http://h/?", "M\xFCller", "", "", ""}),
              "http://h/?username=M%C3%BCller&password=&qualifier=&mac_id=");
    EXPECT_EQ(PercentEncode(""), "");
    // PercentEncode on its own converts nothing: each byte above 0x7F or below 0x20 becomes one
    // %XX in upper-case hex.
    EXPECT_EQ(PercentEncode("\xE9\x01"), "%E9%01");
}

TEST(UploadWireBody, IsUtf8AndTheDeclarationSaysSo) {
    const std::pair<std::string, std::string> cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><n>M\xfcller</n>",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><n>M\xc3\xbcller</n>"},
        {"<?xml version='1.0' encoding='ISO-8859-1'?><n/>",
         "<?xml version='1.0' encoding='UTF-8'?><n/>"},
        {"<?xml version=\"1.0\"?><n>\xe9</n>", "<?xml version=\"1.0\"?><n>\xc3\xa9</n>"},
        {"<n encoding=\"x\">\xe9</n>", "<n encoding=\"x\">\xc3\xa9</n>"},
    };
    // A declared encoding, in double or single quotes, is rewritten to UTF-8 along with the text.
    // A body with no encoding in its declaration is converted but gets none added. An encoding
    // attribute on an ordinary element is left alone.
    for (const auto& [body, wire] : cases)
        EXPECT_EQ(Utf8WireBody(body), wire) << body;
}

} // namespace
} // namespace calvetor::capture
