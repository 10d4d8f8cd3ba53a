// What translating an EMR input document needs of its device channel. A
// program's channel answers through ChannelInputDocument; the converter tool
// and the fuzz target through SiteInputChannel, the tests their own.
#pragma once

#include "app/clock.hpp"

#include <string>
#include <string_view>

namespace calvetor::capture {

class Reporter;
class XmlDocument;

class InputDocumentChannel {
  public:
    virtual ~InputDocumentChannel() = default;

    // The channel's model id and the model name cut from it.
    virtual std::string DeviceName() const = 0;
    virtual std::string EquipName() const = 0;

    // Model table: one of the input-capable model ids (case-sensitive).
    virtual bool IsInputCapableModel(std::string_view modelId) const = 0;
    // Equipment list: the site has an entry for this model (case ignored).
    virtual bool IsKnownModel(std::string_view model) const = 0;

    // The channel's own input-document parser.
    virtual XmlDocument& InputDocumentParser() = 0;
    virtual Reporter& ErrorReporter() = 0;
    // Today, for the date in the Visiquant header.
    virtual LocalDateTime Now() const = 0;
};

} // namespace calvetor::capture
