// The progress gauge: a horizontal bar with the whole percentage as text,
// black on white inside a single border.
//
// percentDone() = (progress - minValue) * 100 / (maxValue - minValue),
// truncated, and 0 when maxValue == minValue. setProgress() clamps into
// minValue..maxValue; setMaxValue() below the progress lowers the progress
// with it (a maximum below the minimum is raised to the minimum, and the
// minimum stays 0 unless setMinValue() moves it, which works the same way the
// other way round). A change that leaves the whole percentage as it was does
// not repaint the gauge.
#pragma once

#include <QWidget>

namespace quillet::app {

class Gauge : public QWidget {
    Q_OBJECT
  public:
    explicit Gauge(QWidget* parent = nullptr);

    void setMinValue(int value);
    void setMaxValue(int value);
    void setProgress(int value);

    int minValue() const { return min_; }
    int maxValue() const { return max_; }
    int progress() const { return pos_; }
    int percentDone() const;

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    // Repaints when the whole percentage differs from `before`.
    void changedFrom(int before);

    int min_ = 0;
    int max_ = 100;
    int pos_ = 0;
};

}  // namespace quillet::app
