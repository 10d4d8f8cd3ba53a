/*
 * Wraps libxml2 to read an input document from a file or from memory into a shared tree, and fills
 * XmlParseError when that fails. load reads the file within its byte limit and hands the bytes to
 * parse. parse hooks the internal-subset SAX callback so any DOCTYPE stops the parser, reads
 * without network access or printed diagnostics, and keeps the tree only when it has a root and no
 * DOCTYPE was met. On failure the position and text of the failing line are recomputed from the
 * bytes. Each XmlElement holds its own share of the tree, so it stays valid after the document is
 * loaded again.
 */
#include "xml_document.hpp"

#include "app/files.hpp"
#include "app/text.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

namespace calvetor::capture {
namespace {

constexpr const char* kWhiteSpace = " \t\r\n";

// The parser's own messages end in "\n"; the program's texts break lines
// with CR LF.
std::string withCrLfEnding(std::string text) {
    // Dropping LF and then CR turns a trailing LF or CR LF into one CR LF, so "x\n" and "x\r\n"
    // both become "x\r\n".
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    return text + "\r\n";
}

// State written by the DOCTYPE hook, reached through the parser context's _private pointer.
struct DocumentTypeRefusal {
    bool refused = false;
    long line = 0;
    long column = 0;
};

// libxml2 calls this at a document type declaration; it records the position and stops the parser.
void refuseDocumentType(void* parser, const xmlChar*, const xmlChar*, const xmlChar*) {
    auto* context = static_cast<xmlParserCtxtPtr>(parser);
    auto* refusal = static_cast<DocumentTypeRefusal*>(context->_private);
    refusal->refused = true;
    refusal->line = xmlSAX2GetLineNumber(parser);
    refusal->column = xmlSAX2GetColumnNumber(parser);
    xmlStopParser(context);
}

// The offset of the first byte of the 1-based line `line`.
std::size_t lineStart(std::string_view bytes, long line) {
    std::size_t start = 0;
    for (long current = 1; current < line; ++current) {
        const std::size_t feed = bytes.find('\n', start);
        if (feed == std::string::npos) return bytes.size();
        start = feed + 1;
    }
    return start;
}

std::string lineText(std::string_view bytes, std::size_t start) {
    // substr takes everything up to the next LF, or to the end when there is none.
    std::string text(bytes.substr(start, bytes.find('\n', start) - start));
    std::erase(text, '\r');
    std::erase(text, '\0'); // a line of a UTF-16 document
    return text;
}

std::string contentOf(const xmlNode* node) {
    // xmlNodeGetContent joins all text below the node into a copy that must be freed here. The
    // result is trimmed of space, tab, CR and LF, then converted from UTF-8.
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr) return {};
    std::string text(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return singleByteFromUtf8(trimmed(text, kWhiteSpace));
}

} // namespace

std::string XmlElement::baseName() const {
    return reinterpret_cast<const char*>(node_->name);
}

std::string XmlElement::nodeName() const {
    if (node_->ns == nullptr || node_->ns->prefix == nullptr) return baseName();
    return reinterpret_cast<const char*>(node_->ns->prefix) + (":" + baseName());
}

std::string XmlElement::text() const {
    return contentOf(node_);
}

std::optional<XmlElement> XmlElement::child(std::string_view name) const {
    // Only direct element children are checked, compared by prefixed name with case kept; the
    // first match wins.
    for (xmlNode* node = node_->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE) continue;
        XmlElement element(tree_, node);
        if (element.nodeName() == name) return element;
    }
    return std::nullopt;
}

std::optional<XmlElement> XmlElement::select(std::string_view path) const {
    std::optional<XmlElement> element = *this;
    // Stops at the first step that is absent and answers nullopt.
    for (const std::string& name : split(path, '/')) {
        element = element->child(name);
        if (!element) break;
    }
    return element;
}

bool XmlDocument::load(const std::string& path, std::size_t maxBytes) {
    tree_.reset();
    error_ = XmlParseError{};
    error_.url = path;

    int errorNumber = 0;
    const std::optional<std::string> read =
        readWholeFile(path, &errorNumber, std::min<std::size_t>(maxBytes, INT_MAX));
    // The size check comes before the read-failure check, so a read returning more than maxBytes
    // is reported as too large.
    if (read && read->size() > maxBytes) {
        error_.errorCode = XML_IO_LOAD_ERROR;
        error_.reason =
            withCrLfEnding("The document is larger than " + std::to_string(maxBytes) + " bytes.");
        return false;
    }
    if (!read) {
        error_.errorCode = XML_IO_LOAD_ERROR;
        error_.reason =
            withCrLfEnding("The file cannot be read: " + std::string(std::strerror(errorNumber)));
        return false;
    }
    return parse(*read, path);
}

bool XmlDocument::parse(std::string_view bytes, const std::string& url) {
    tree_.reset();
    error_ = XmlParseError{};
    error_.url = url;
    // xmlCtxtReadMemory takes an int length, so more than INT_MAX bytes is refused with the EFBIG
    // text before parsing.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        error_.errorCode = XML_IO_LOAD_ERROR;
        error_.reason =
            withCrLfEnding("The file cannot be read: " + std::string(std::strerror(EFBIG)));
        return false;
    }

    xmlInitParser();
    const std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(),
                                                                               &xmlFreeParserCtxt);
    if (!context) throw std::bad_alloc();
    DocumentTypeRefusal refusal;
    // The refusal lives in this frame, and the context points to it only during this read.
    context->_private = &refusal;
    context->sax->internalSubset = refuseDocumentType;

    xmlDoc* document =
        xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), url.c_str(),
                          nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    // A document returned after a DOCTYPE stop is discarded even when it has a root.
    if (document != nullptr && xmlDocGetRootElement(document) != nullptr && !refusal.refused) {
        tree_ = XmlTree(document, &xmlFreeDoc);
        return true;
    }
    if (document != nullptr) xmlFreeDoc(document);

    // A DOCTYPE refusal is reported first, then libxml2's last error, and with neither the
    // document counts as empty.
    if (refusal.refused) {
        error_.errorCode = XML_ERR_USER_STOP;
        error_.reason = withCrLfEnding("DTD is prohibited.");
        error_.line = refusal.line;
        error_.linePosition = refusal.column;
    } else if (const xmlError* failure = xmlCtxtGetLastError(context.get())) {
        error_.errorCode = failure->code;
        error_.reason = withCrLfEnding(failure->message != nullptr ? failure->message : "");
        error_.line = failure->line;
        error_.linePosition = failure->int2;
    } else {
        error_.errorCode = XML_ERR_DOCUMENT_EMPTY;
        error_.reason = withCrLfEnding("Document is empty");
    }
    if (error_.line > 0) {
        const std::size_t start = lineStart(bytes, error_.line);
        error_.filePosition = static_cast<long>(start) + std::max(error_.linePosition, 1L);
        error_.sourceText = lineText(bytes, start);
    }
    return false;
}

std::optional<XmlElement> XmlDocument::documentElement() const {
    // nullopt until a parse succeeds, and again after a failed one.
    if (!tree_) return std::nullopt;
    return XmlElement(tree_, xmlDocGetRootElement(tree_.get()));
}

std::string XmlDocument::text() const {
    if (!tree_) return {};
    return contentOf(xmlDocGetRootElement(tree_.get()));
}

} // namespace calvetor::capture
