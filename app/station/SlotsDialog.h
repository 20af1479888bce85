// The station's slots, chosen from the live port list: a row per port (the
// ports listed now, then the slots' ports that are not there now), ticked to
// be a slot, with the slot's name beside it. 1 to 64 slots, in the rows'
// order. Keyboard: Space ticks, F2 or typing edits a name, Enter accepts.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QTableWidget>
#include <string>
#include <vector>

#include "app/station/StationSettings.h"

namespace quillet::app::station {

class SlotsDialog : public QDialog {
    Q_OBJECT
  public:
    SlotsDialog(const std::vector<Slot>& slots, const std::vector<std::string>& livePorts,
                QWidget* parent = nullptr);

    std::vector<Slot> slots() const;
    QTableWidget* table() const { return table_; }

  public Q_SLOTS:
    void accept() override;

  private:
    void tickAll(bool on);
    QTableWidget* table_;
    QLabel* problem_;
};

}  // namespace quillet::app::station
