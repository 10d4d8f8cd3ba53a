#include "upload_request.hpp"

#include "app/text.hpp"

namespace calvetor::capture {
namespace {

constexpr const char* kCrLf = "\r\n";

bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

} // namespace

std::string Utf8WireBody(const std::string& body) {
    std::string text = body;
    const auto declaration = text.find("<?xml");
    const auto end = text.find("?>", declaration);
    if (declaration != std::string::npos && end != std::string::npos) {
        const auto encoding = text.find("encoding", declaration);
        const auto quote = encoding < end ? text.find_first_of("\"'", encoding) : std::string::npos;
        const auto close = quote < end ? text.find(text[quote], quote + 1) : std::string::npos;
        if (close < end) text.replace(quote + 1, close - quote - 1, "UTF-8");
    }
    return utf8FromSingleByte(text);
}

std::string UploadContentType() {
    return "multipart/form-data; charset=UTF-8; boundary=" + std::string(kMultipartBoundary);
}

std::string BuildMultipartBody(const std::string& fileName, const std::string& document) {
    const std::string boundary(kMultipartBoundary);
    return "--" + boundary + kCrLf + "Content-Disposition: form-data; name=\"file\"; filename=\"" +
           fileName + "\"" + kCrLf + "Content-Type: text/xml" + kCrLf + kCrLf + document + kCrLf +
           "--" + boundary + "--" + kCrLf + kCrLf;
}

std::string PercentEncode(std::string_view value) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(value.size());
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        if (isUnreserved(byte)) {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

std::string BuildUploadURL(const UploadAccount& account) {
    const auto value = [](const std::string& text) {
        return PercentEncode(utf8FromSingleByte(text));
    };
    return account.url + "username=" + value(account.userName) +
           "&password=" + value(account.password) + "&qualifier=" + value(account.qualifier) +
           "&mac_id=" + value(account.deviceId);
}

} // namespace calvetor::capture
