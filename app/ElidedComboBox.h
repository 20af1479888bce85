// A pick-only drop-down list whose geometry is set by its window alone: an
// entry too long for it is shown elided in the middle (the whole text stays
// the entry's text and its tooltip), and the open list is as wide as its
// longest entry needs.
#pragma once

#include <QComboBox>
#include <QStyleOptionComboBox>

namespace quillet::app {

class ElidedComboBox : public QComboBox {
    Q_OBJECT
  public:
    explicit ElidedComboBox(QWidget* parent = nullptr);

    void showPopup() override;
    // The selected entry as the closed list shows it: whole, or elided.
    QString shownText() const;

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    QString elided(const QStyleOptionComboBox& option) const;
};

}  // namespace quillet::app
