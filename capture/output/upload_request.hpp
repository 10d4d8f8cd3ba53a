// The pieces of an upload request to the EMR web service: the document's
// name, the query string that carries the account, and the multipart body.
#pragma once

#include <string>
#include <string_view>

namespace calvetor::capture {

// The fixed boundary of every multipart body the program sends.
inline constexpr std::string_view kMultipartBoundary = "----------------XqdssyvlEhpulbul";

// "multipart/form-data; charset=UTF-8; boundary=" and the boundary.
std::string UploadContentType();

// The body that uploads `document` as the form field "file" under `fileName`.
std::string BuildMultipartBody(const std::string& fileName, const std::string& document);

// The single-byte body as it goes on the wire: UTF-8, with the encoding that
// the document's XML declaration names changed to UTF-8 so that the EMR reads
// non-ASCII letters (a patient's name) as they were.
std::string Utf8WireBody(const std::string& body);

// `value` as a query value: every byte other than letters, digits and
// "-._~" written as %XX, so that "&", "=", "#", "+" or blanks in a password
// reach the service as they were typed.
std::string PercentEncode(std::string_view value);

// Who uploads: the account and site data of the web connection, and the
// channel's device id.
struct UploadAccount {
    std::string url; // ends with the "?" or "&" that the first parameter needs
    std::string userName;
    std::string password; // clear text
    std::string qualifier;
    std::string deviceId;
};

// The base URL followed by username, password, qualifier and mac_id, each
// value percent-encoded as UTF-8.
std::string BuildUploadURL(const UploadAccount& account);

} // namespace calvetor::capture
