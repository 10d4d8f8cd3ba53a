#include "xml_text.hpp"

#include "calvetor/single_byte_text.hpp"

namespace calvetor::capture {
namespace {

// XML 1.0 allows no control characters but tab, line feed and carriage
// return, not even as character references.
bool isForbiddenInXml(char c) {
    const auto code = static_cast<unsigned char>(c);
    return code < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

} // namespace

std::string EscapeXmlText(std::string_view value) {
    std::string escaped;
    escaped.reserve(value.size());
    for (const char c : value) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            if (!isForbiddenInXml(c)) escaped += c;
        }
    }
    return escaped;
}

std::string ReplaceNoCase(std::string_view text, std::string_view token, std::string_view value) {
    if (token.empty()) return std::string(text);
    std::string result;
    std::size_t from = 0;
    for (std::size_t at; (at = findNoCase(text, token, from)) != std::string_view::npos;
         from = at + token.size()) {
        result.append(text.substr(from, at - from));
        result.append(value);
    }
    result.append(text.substr(from));
    return result;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    return containsNoCase(text, part);
}

} // namespace calvetor::capture
