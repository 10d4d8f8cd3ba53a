// Message boxes on the desktop. A question is asked modally: only the
// window's own handlers ask. A message with just OK is queued and shown
// without waiting, one after the other, so that a report raised inside a
// channel's notification never runs the event loop from within it.
#pragma once

#include "app/user_prompt.hpp"

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include <deque>

class QWidget;

namespace calvetor::capture {

class WindowPrompt final : public QObject, public UserPrompt {
  public:
    explicit WindowPrompt(QWidget* window) : window_(window) {}

    MessageAnswer showMessage(const std::string& text, const std::string& title, MessageIcon icon,
                              MessageButtons buttons) override;

    // Waits until every queued message has been shown and closed.
    void drain();

    // The message on screen, if any, and how many wait behind it.
    QMessageBox* current() const { return current_; }
    std::size_t waiting() const { return queue_.size(); }

  private:
    struct Message {
        QString text, title;
        MessageIcon icon;
    };
    void showNext();

    QWidget* window_;
    std::deque<Message> queue_;
    QPointer<QMessageBox> current_;
};

} // namespace calvetor::capture
