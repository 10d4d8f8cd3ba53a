// The user interface as seen from the delivery threads: a message or a
// request to bring the window back is handed to the event loop's thread and
// shown there, after whatever the loop is doing; the caller does not wait.
// On the loop's own thread the calls go straight through.
#pragma once

#include "app/event_loop.hpp"
#include "app/user_prompt.hpp"

#include <memory>
#include <thread>

namespace calvetor::capture {

class LoopPrompt final : public UserPrompt, public AppView {
  public:
    // Must be made on the loop's thread.
    LoopPrompt(EventLoop& loop, UserPrompt& prompt, AppView& view)
        : loop_(loop), prompt_(prompt), view_(view), loopThread_(std::this_thread::get_id()) {}

    // From another thread the message is shown later and the answer is Ok:
    // only reports, never questions, come from there.
    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override {
        if (onLoopThread()) return prompt_.showMessage(text, title, icon, buttons);
        loop_.post([this, alive = std::weak_ptr<bool>(alive_), text, title, icon, buttons] {
            if (alive.lock()) prompt_.showMessage(text, title, icon, buttons);
        });
        return MessageAnswer::Ok;
    }

    void ShowAppWindow() override {
        if (onLoopThread()) return view_.ShowAppWindow();
        loop_.post([this, alive = std::weak_ptr<bool>(alive_)] {
            if (alive.lock()) view_.ShowAppWindow();
        });
    }

  private:
    bool onLoopThread() const { return std::this_thread::get_id() == loopThread_; }

    EventLoop& loop_;
    UserPrompt& prompt_;
    AppView& view_;
    std::thread::id loopThread_;
    // What was handed to the loop and has not run when the prompt goes is
    // dropped with it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace calvetor::capture
