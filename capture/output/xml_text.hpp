// Text operations of the document merge: the documents are assembled as text
// by token replacement, never through an XML library.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace calvetor::capture {

// `value` made safe as XML character data or attribute value: &, <, >, " and
// ' become entity references, so a value can never break the document's
// structure or be taken for one of its tags; control characters that XML
// does not allow (a stray byte of a garbled message) are left out.
std::string EscapeXmlText(std::string_view value);

// Template text whose tokens are being replaced by values. Tokens are looked
// for in template text only: a value (a measurement, a name typed at the
// front desk) is never searched again, so it can never be taken for a token
// or change the structure of the document.
class FilledTemplate {
  public:
    explicit FilledTemplate(std::string templateText = "");

    // Every occurrence of `token` in the template text, compared without
    // regard to ASCII letter case, replaced by `value`; from left to right
    // and non-overlapping. Tokens replaced one after the other behave as
    // plain replacement over the template alone: a token that is part of a
    // later one is replaced there first. An empty token changes nothing.
    void replace(std::string_view token, std::string_view value);
    // The same with a filled template in place of the token: its template
    // text stays template text, where later tokens are looked for, and its
    // values stay values.
    void replace(std::string_view token, const FilledTemplate& filled);
    void append(const FilledTemplate& other);

    bool empty() const;
    std::string text() const;

  private:
    struct Piece {
        std::string text;
        bool isValue;
    };
    template <typename Insert> void replaceWith(std::string_view token, const Insert& insert);

    std::vector<Piece> pieces_;
};

// `text` holds `part`, compared without regard to ASCII letter case.
bool ContainsNoCase(std::string_view text, std::string_view part);

} // namespace calvetor::capture
