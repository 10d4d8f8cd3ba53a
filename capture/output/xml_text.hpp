// Text operations of the document merge: the documents are assembled as text
// by token replacement, never through an XML library.
#pragma once

#include <string>
#include <string_view>

namespace calvetor::capture {

// `value` made safe as XML character data or attribute value: &, <, >, " and
// ' become entity references, so a value can never break the document's
// structure or be taken for one of its tags; control characters that XML
// does not allow (a stray byte of a garbled message) are left out.
std::string EscapeXmlText(std::string_view value);

// Every occurrence of `token` in `text`, compared without regard to letter
// case, replaced by `value`; from left to right, non-overlapping, and
// without searching the inserted values again. An empty token changes
// nothing.
std::string ReplaceNoCase(std::string_view text, std::string_view token, std::string_view value);

// `text` holds `part`, compared without regard to letter case.
bool ContainsNoCase(std::string_view text, std::string_view part);

} // namespace calvetor::capture
