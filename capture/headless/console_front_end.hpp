// The headless program's user interface: what the window would show in a
// message box goes to standard error, questions take their safe answer, and
// every change of a channel's port state is one line ("Device 3: Port NOT
// Found").
#pragma once

#include "app/user_prompt.hpp"
#include "channels/channel_view.hpp"

#include <array>
#include <optional>
#include <ostream>

namespace calvetor::capture {

class ConsoleFrontEnd final : public UserPrompt, public AppView, public ChannelView {
  public:
    explicit ConsoleFrontEnd(std::ostream& out) : out_(out) {}

    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;
    void ShowAppWindow() override {}

    void showProgress(int, int) override {}
    void showPortState(int channelIndex, const PortStateLabel& label) override;
    void enableGetData(int, bool) override {}

  private:
    std::ostream& out_;
    std::array<std::optional<PortStateLabel>, kChannelCount> shown_;
};

} // namespace calvetor::capture
