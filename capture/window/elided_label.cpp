/*
 * Keeps the whole text apart from what is shown, and elides it again on each text change and
 * resize.
 */
#include "elided_label.hpp"

#include <QResizeEvent>

namespace calvetor::capture {

ElidedLabel::ElidedLabel(Qt::TextElideMode mode, QString leastText, QWidget* parent)
    : QLabel(parent), mode_(mode), leastText_(std::move(leastText)) {
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void ElidedLabel::setFullText(const QString& text, const QString& tip) {
    full_ = text;
    tip_ = tip;
    elide();
    updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
    const QSize least = QLabel::minimumSizeHint();
    // The width is leastText's advance plus both margins and two pixels; the height is QLabel's
    // own.
    return {fontMetrics().horizontalAdvance(leastText_) + 2 * margin() + 2, least.height()};
}

// Never asks for the whole text's width; takes what the row leaves.
QSize ElidedLabel::sizeHint() const {
    return minimumSizeHint();
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::elide() {
    const QString shown = fontMetrics().elidedText(full_, mode_, contentsRect().width());
    setText(shown);
    // A given tip always wins; otherwise the full text is the tooltip only when eliding cut it,
    // and there is none when it fits.
    setToolTip(shown != full_ && tip_.isEmpty() ? full_ : tip_);
}

} // namespace calvetor::capture
