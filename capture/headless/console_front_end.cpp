#include "console_front_end.hpp"

#include <string>

namespace calvetor::capture {
namespace {

// Message texts break lines with CR LF; a console wants LF alone.
std::string consoleText(const std::string& text) {
    std::string lines;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    return lines;
}

} // namespace

MessageAnswer ConsoleFrontEnd::showMessage(const std::string& text, const std::string& title,
                                           MessageIcon, MessageButtons buttons) {
    out_ << title << ": " << consoleText(text) << std::endl;
    // Nobody is there to answer: nothing is saved, nothing is ended.
    switch (buttons) {
    case MessageButtons::Ok:
        return MessageAnswer::Ok;
    case MessageButtons::YesNo:
        return MessageAnswer::No;
    case MessageButtons::YesNoCancel:
        return MessageAnswer::Cancel;
    }
    return MessageAnswer::Ok;
}

void ConsoleFrontEnd::showPortState(int channelIndex, const PortStateLabel& label) {
    if (channelIndex < 0 || channelIndex >= kChannelCount) return;
    auto& shown = shown_[static_cast<std::size_t>(channelIndex)];
    if (shown == label) return;
    shown = label;
    out_ << "Device " << channelIndex + 1 << ": " << label.text << std::endl;
}

} // namespace calvetor::capture
