// What one device channel works with, beside its settings record: its own
// parsing-library object, never shared with another channel, and the parser
// of the EMR documents it takes from its input folder.
#pragma once

#include "app/reporter.hpp"
#include "emrinput/xml_document.hpp"
#include "settings/parser_library.hpp"

#include <calvetor/calvetor_data.hpp>

#include <memory>
#include <optional>

namespace calvetor::capture {

class ChannelWork {
  public:
    // Creates both. A failure is reported (with the message box) and leaves
    // the work without what failed: IsValid is then false.
    ChannelWork(ParserLibrary& library, Reporter& reporter);
    ChannelWork(const ChannelWork&) = delete;
    ChannelWork& operator=(const ChannelWork&) = delete;

    bool IsValid() const { return parser_.has_value() && inputParser_ != nullptr; }
    // Null when the library object could not be created.
    const data::Object* parser() const { return parser_ ? &*parser_ : nullptr; }
    // Null when the input-document parser could not be created.
    XmlDocument* inputParser() { return inputParser_.get(); }

  private:
    std::optional<data::Object> parser_;
    std::unique_ptr<XmlDocument> inputParser_;
};

} // namespace calvetor::capture
