#include "app/Gauge.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>

#include "app/Accessible.h"

namespace quillet::app {

Gauge::Gauge(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
    installAccessibility();
}

int Gauge::percentDone() const {
    if (max_ == min_) return 0;
    return static_cast<int>((int64_t{pos_} - min_) * 100 / (int64_t{max_} - min_));
}

void Gauge::setMinValue(int value) {
    const int before = percentDone();
    min_ = std::min(value, max_);
    pos_ = std::max(pos_, min_);
    changedFrom(before);
}

void Gauge::setMaxValue(int value) {
    const int before = percentDone();
    max_ = std::max(value, min_);
    pos_ = std::min(pos_, max_);
    changedFrom(before);
}

void Gauge::setProgress(int value) {
    const int before = percentDone();
    pos_ = std::clamp(value, min_, max_);
    changedFrom(before);
}

void Gauge::changedFrom(int before) {
    if (percentDone() == before) return;
    update();
    announceGaugeValue(*this);
}

QSize Gauge::sizeHint() const {
    return {364, 25};
}

// Drawn in whole screen pixels: at a fractional scale (Qt's QT_SCALE_FACTOR,
// say) a widget may begin half-way into a pixel, and a 1-px line drawn at
// its edge would fall on the pixel the widget does not own, and vanish.
// The rows and columns it owns are those between its rounded edges.
void Gauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal ratio = devicePixelRatioF();
    const QPointF origin = QPointF(mapTo(window(), QPoint(0, 0)));
    const int left = qRound(origin.x() * ratio), top = qRound(origin.y() * ratio);
    const int right = qRound((origin.x() + width()) * ratio);  // exclusive
    const int bottom = qRound((origin.y() + height()) * ratio);
    // Screen pixels [x0, x1) × [y0, y1) in the painter's coordinates.
    const auto pixels = [&](int x0, int y0, int x1, int y1) {
        return QRectF(x0 / ratio - origin.x(), y0 / ratio - origin.y(), (x1 - x0) / ratio,
                      (y1 - y0) / ratio);
    };

    p.fillRect(pixels(left, top, right, bottom), Qt::white);
    // Single border.
    p.fillRect(pixels(left, top, right, top + 1), Qt::black);
    p.fillRect(pixels(left, bottom - 1, right, bottom), Qt::black);
    p.fillRect(pixels(left, top, left + 1, bottom), Qt::black);
    p.fillRect(pixels(right - 1, top, right, bottom), Qt::black);

    const int percent = percentDone();
    const int doneRight = left + 1 + (right - left - 2) * percent / 100;
    const QRectF inner = pixels(left + 1, top + 1, right - 1, bottom - 1);
    const QRectF done = pixels(left + 1, top + 1, doneRight, bottom - 1);
    const QString text = QString::asprintf("%d%%", percent);

    // Black bar with the text white over it, black text over the white rest.
    p.setFont(font());
    p.setPen(Qt::black);
    p.drawText(inner, Qt::AlignCenter, text);
    p.fillRect(done, Qt::black);
    p.save();
    p.setClipRect(done);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
    p.restore();
}

}  // namespace quillet::app
