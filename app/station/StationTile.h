// One slot of the station, readable from two metres: its name and port, the
// phase in large words with an icon (never colour alone), the percentage
// and time left while sending, the board's serial number, its old and new
// application, the seconds it took; a failed board's code, what it means and
// the next step. Takes the keyboard focus; Enter, Space or a click opens the
// board's log. Named for a screen reader by the slot's name, described by
// what it shows.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QProgressBar>

#include "station/StationView.h"

namespace quillet::app::station {

class StationTile : public QFrame {
    Q_OBJECT
  public:
    explicit StationTile(QWidget* parent = nullptr);

    // Shows `view`; only what changed is repainted. `armed`: the run is on.
    void display(const quillet::station::SlotView& view, bool armed);
    // The text a screen reader reads after the name (also for tests).
    QString description() const { return accessibleDescription(); }
    // The big status words ("PASS", "FAIL", "Sending 45 %").
    QString statusText() const { return status_->text(); }

  Q_SIGNALS:
    void opened();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

  private:
    enum class Look { Idle, Busy, Pass, Fail, Away };
    void setLook(Look look);
    void setFocusFrame(bool on);

    QLabel* name_;
    QLabel* port_;
    QLabel* icon_;
    QLabel* status_;
    QProgressBar* bar_;
    QLabel* board_;    // serial, old -> new
    QLabel* timing_;   // elapsed, ETA
    QLabel* meaning_;  // a failure's meaning and next step; a note
    Look look_ = Look::Idle;
    bool lookSet_ = false;
};

}  // namespace quillet::app::station
