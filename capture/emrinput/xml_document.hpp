// The input-document parser: reads an XML document from the EMR into a tree
// whose elements are found by name. Loading is synchronous. Every encoding a
// document may declare is read; texts come out as the program's single-byte
// text. A document with a document type declaration is refused, so no
// entity, external or internal, is ever expanded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

// libxml2's tree, named here only, so that no file but the reader's own
// includes libxml2.
struct _xmlDoc;
struct _xmlNode;
using xmlDoc = _xmlDoc;
using xmlNode = _xmlNode;

namespace calvetor::capture {

// Why the last load failed, with the position of the fault.
struct XmlParseError {
    long errorCode = 0;
    std::string reason; // as the parser words it, ending in a line break
    long line = 0;
    long linePosition = 0;
    long filePosition = 0;  // 1-based byte position in the file
    std::string sourceText; // the line the fault is in
    std::string url;        // the document's path
};

using XmlTree = std::shared_ptr<xmlDoc>;

// An element of a loaded document; it keeps the document's tree alive.
class XmlElement {
  public:
    XmlElement(XmlTree tree, xmlNode* node) : tree_(std::move(tree)), node_(node) {}

    // The name without namespace prefix.
    std::string baseName() const;
    // The name as written, with its prefix.
    std::string nodeName() const;
    // The text of the element and of everything below it, without leading
    // and trailing white space.
    std::string text() const;

    // The first child element with exactly this name.
    std::optional<XmlElement> child(std::string_view name) const;
    // Child by child along a path such as "Header/Model".
    std::optional<XmlElement> select(std::string_view path) const;

  private:
    XmlTree tree_;
    xmlNode* node_;
};

class XmlDocument {
  public:
    // False when the file cannot be read or is not a well-formed document;
    // parseError() then tells why. A failed load leaves no document. A file
    // of more than `maxBytes` bytes is refused unread.
    bool load(const std::string& path, std::size_t maxBytes = SIZE_MAX - 1);
    // The same for a document already read; `url` names it in the errors.
    bool parse(std::string_view bytes, const std::string& url);
    const XmlParseError& parseError() const { return error_; }

    std::optional<XmlElement> documentElement() const;
    // The text of the whole document.
    std::string text() const;

  private:
    XmlTree tree_;
    XmlParseError error_;
};

} // namespace calvetor::capture
