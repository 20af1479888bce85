#include "app/Gauge.h"

#include <QPainter>
#include <algorithm>
#include <cstdint>

namespace quillet::app {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::NoFocus);
}

int TGauge::percentDone() const {
    if (max_ == min_) return 0;
    return static_cast<int>((int64_t{pos_} - min_) * 100 / (int64_t{max_} - min_));
}

void TGauge::setMinValue(int value) {
    const int before = percentDone();
    min_ = std::min(value, max_);
    pos_ = std::max(pos_, min_);
    changedFrom(before);
}

void TGauge::setMaxValue(int value) {
    const int before = percentDone();
    max_ = std::max(value, min_);
    pos_ = std::min(pos_, max_);
    changedFrom(before);
}

void TGauge::setProgress(int value) {
    const int before = percentDone();
    pos_ = std::clamp(value, min_, max_);
    changedFrom(before);
}

void TGauge::changedFrom(int before) {
    if (percentDone() != before) update();
}

QSize TGauge::sizeHint() const {
    return {364, 25};
}

void TGauge::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect outer = rect();
    p.fillRect(outer, Qt::white);
    p.setPen(Qt::black);
    p.drawRect(outer.adjusted(0, 0, -1, -1));  // single border

    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const int percent = percentDone();
    const QRect done(inner.left(), inner.top(), inner.width() * percent / 100, inner.height());
    const QString text = QString::asprintf("%d%%", percent);

    // Black bar with the text white over it, black text over the white rest.
    p.setFont(font());
    p.drawText(inner, Qt::AlignCenter, text);
    p.fillRect(done, Qt::black);
    p.save();
    p.setClipRect(done);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
    p.restore();
}

}  // namespace quillet::app
