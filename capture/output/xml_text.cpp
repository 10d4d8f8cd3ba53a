/*
 * Escapes text for XML and fills document templates by token replacement, keeping template text
 * apart from inserted values. FilledTemplate holds an ordered list of pieces, each marked as
 * template text or value. Each replace splits only template pieces at case-insensitive matches of
 * the token and inserts value pieces, or another template's pieces, in between. text() joins all
 * pieces in order.
 */
#include "xml_text.hpp"

#include "calvetor/single_byte_text.hpp"

namespace calvetor::capture {
namespace {

// XML 1.0 allows no control characters but tab, line feed and carriage
// return, not even as character references.
bool isForbiddenInXml(char c) {
    const auto code = static_cast<unsigned char>(c);
    // The cast keeps bytes of 0x80 and above positive, so they are kept. For example, 0x01 is
    // dropped, while tab and 0xE9 pass through.
    return code < 0x20 && c != '\t' && c != '\n' && c != '\r';
}

} // namespace

// The reservation covers the common case of a value that needs no escaping; each escape only grows
// the string.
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

FilledTemplate::FilledTemplate(std::string templateText) {
    // An empty template stores no piece at all, so empty() is true at once.
    if (!templateText.empty()) pieces_.push_back({std::move(templateText), false});
}

template <typename Insert>
void FilledTemplate::replaceWith(std::string_view token, const Insert& insert) {
    if (token.empty()) return;
    std::vector<Piece> result;
    for (Piece& piece : pieces_) {
        if (piece.isValue) {
            result.push_back(std::move(piece));
            continue;
        }
        const std::string_view text = piece.text;
        std::size_t at = findNoCase(text, token);
        // For example, the template "a{X}b{x}" with token "{X}" and value "1" becomes the pieces
        // "a", value "1", "b", value "1".
        if (at == std::string_view::npos) { // most pieces lack most tokens: kept, not copied
            result.push_back(std::move(piece));
            continue;
        }
        std::size_t from = 0;
        for (; at != std::string_view::npos;
             from = at + token.size(), at = findNoCase(text, token, from)) {
            // A token at the start, or right after another token, adds no empty template piece.
            if (at > from) result.push_back({std::string(text.substr(from, at - from)), false});
            insert(result);
        }
        if (from < text.size()) result.push_back({std::string(text.substr(from)), false});
    }
    // Each call rebuilds the list; moved-from pieces of the old list are discarded here.
    pieces_ = std::move(result);
}

void FilledTemplate::replace(std::string_view token, std::string_view value) {
    // An empty value still parts the template text around it: no token is
    // made of the text on both sides.
    replaceWith(token, [value](std::vector<Piece>& pieces) {
        pieces.push_back({std::string(value), true});
    });
}

void FilledTemplate::replace(std::string_view token, const FilledTemplate& filled) {
    replaceWith(token, [&filled](std::vector<Piece>& pieces) {
        // Inserted pieces keep their own flags, so the filled template's text can still be matched
        // by later tokens.
        pieces.insert(pieces.end(), filled.pieces_.begin(), filled.pieces_.end());
    });
}

void FilledTemplate::append(const FilledTemplate& other) {
    pieces_.insert(pieces_.end(), other.pieces_.begin(), other.pieces_.end());
}

// True with no pieces too, and when every value that was inserted is empty.
bool FilledTemplate::empty() const {
    return std::all_of(pieces_.begin(), pieces_.end(),
                       [](const Piece& piece) { return piece.text.empty(); });
}

std::string FilledTemplate::text() const {
    std::string joined;
    for (const Piece& piece : pieces_)
        joined += piece.text;
    return joined;
}

bool ContainsNoCase(std::string_view text, std::string_view part) {
    return containsNoCase(text, part);
}

} // namespace calvetor::capture
