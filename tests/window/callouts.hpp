// Numbered callouts on a picture of a window for the user guide: a circled
// number at the top left corner of each control, which the guide's legend
// explains in the same order.
#pragma once

#include <QPainter>
#include <QPixmap>
#include <QWidget>

#include <vector>

namespace calvetor::capture {

// The picture of `shown` with callout n + 1 on controls[n]. Every control
// must be in the picture.
inline QImage withCallouts(QWidget& shown, const std::vector<const QWidget*>& controls) {
    QImage picture = shown.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(10);
    painter.setFont(font);
    constexpr int kRadius = 7;
    int number = 0;
    for (const QWidget* control : controls) {
        ++number;
        // Centred on the corner, so that most of the control stays in view.
        const QPoint corner = control->mapTo(&shown, QPoint(0, 0));
        const QRect circle(corner.x() - kRadius, corner.y() - kRadius, 2 * kRadius, 2 * kRadius);
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(QColor(0x0B, 0x4F, 0x7C));
        painter.drawEllipse(circle);
        painter.drawText(circle, Qt::AlignCenter, QString::number(number));
    }
    return picture;
}

// A window's picture has few colours: kept as a palette image without
// dithering, it stays small and sharp.
inline bool savePicture(const QImage& picture, const QString& path) {
    return picture.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither)
        .save(path, "PNG", 9);
}

} // namespace calvetor::capture
