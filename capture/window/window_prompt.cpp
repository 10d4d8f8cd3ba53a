/*
 * Implements UserPrompt with Qt message boxes. Questions run modally through exec and return the
 * button pressed. OK-only messages go into a queue, and showNext opens them non-modally one at a
 * time. current_ is a QPointer, so it also clears itself if the box is deleted.
 */
#include "window_prompt.hpp"

#include "device_panel.hpp"

#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>

namespace calvetor::capture {
namespace {

QMessageBox::Icon boxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Critical:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        return QMessageBox::Information;
    }
    // Reached only for a value outside the four named icons.
    return QMessageBox::NoIcon;
}

MessageAnswer answerOf(int button) {
    switch (button) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    // Any other button, OK included, counts as Ok.
    default:
        return MessageAnswer::Ok;
    }
}

} // namespace

MessageAnswer WindowPrompt::showMessage(const std::string& text, const std::string& title,
                                        MessageIcon icon, MessageButtons buttons) {
    if (buttons == MessageButtons::Ok) {
        queue_.push_back({screenText(text), screenText(title), icon});
        // The timer defers the box to the event loop, so the caller returns before anything is
        // shown.
        if (!current_) QTimer::singleShot(0, this, [this] { showNext(); });
        return MessageAnswer::Ok;
    }
    QMessageBox question(boxIcon(icon), screenText(title), screenText(text),
                         buttons == MessageButtons::YesNo
                             ? QMessageBox::Yes | QMessageBox::No
                             : QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                         window_);
    question.setDefaultButton(QMessageBox::Yes);
    // Escape answers Cancel only when there is a Cancel button; Yes is the default either way.
    if (buttons == MessageButtons::YesNoCancel) question.setEscapeButton(QMessageBox::Cancel);
    return answerOf(question.exec());
}

void WindowPrompt::drain() {
    QEventLoop loop;
    while (current_ || !queue_.empty()) {
        showNext();
        // Blocks until an event arrives, such as the user closing the box, then tries the next
        // message.
        loop.processEvents(QEventLoop::WaitForMoreEvents);
    }
}

void WindowPrompt::showNext() {
    if (current_ || queue_.empty()) return;
    const Message message = queue_.front();
    queue_.pop_front();
    auto* box = new QMessageBox(boxIcon(message.icon), message.title, message.text, QMessageBox::Ok,
                                window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    current_ = box;
    connect(box, &QMessageBox::finished, this, [this] {
        current_ = nullptr;
        // The next box opens from the event loop, not inside the finished signal of the box that
        // is closing.
        QTimer::singleShot(0, this, [this] { showNext(); });
    });
    box->open();
}

} // namespace calvetor::capture
