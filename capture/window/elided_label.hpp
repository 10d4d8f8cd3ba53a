// A label that shows as much of its text as its width allows, elided where
// asked, with the whole text as its tooltip when it does not fit; so a long
// device path or error never widens the window.
#pragma once

#include <QLabel>

namespace calvetor::capture {

class ElidedLabel final : public QLabel {
  public:
    // `leastText`: what must fit before eliding starts.
    ElidedLabel(Qt::TextElideMode mode, QString leastText, QWidget* parent = nullptr);

    void setFullText(const QString& text, const QString& tip = {});
    const QString& fullText() const { return full_; }

    QSize minimumSizeHint() const override;
    QSize sizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    void elide();

    Qt::TextElideMode mode_;
    QString leastText_, full_, tip_;
};

} // namespace calvetor::capture
