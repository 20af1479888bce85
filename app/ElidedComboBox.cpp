#include "app/ElidedComboBox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace quillet::app {

ElidedComboBox::ElidedComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    // The entry's own tooltip where it has one (a port that is absent), else its whole text.
    const auto showTip = [this] {
        const QVariant tip = currentData(Qt::ToolTipRole);
        setToolTip(tip.isValid() ? tip.toString() : currentText());
    };
    connect(this, &QComboBox::currentIndexChanged, this, showTip);
    connect(this, &QComboBox::currentTextChanged, this, showTip);
}

void ElidedComboBox::showPopup() {
    // The open list may be wider than the box, so whole names can be read.
    QAbstractItemView* list = view();
    const int wanted = list->sizeHintForColumn(0) + 2 * list->frameWidth() + 8;
    list->setMinimumWidth(std::max(width(), wanted));
    QComboBox::showPopup();
}

void ElidedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    option.currentText = elided(option);
    // An entry with a colour of its own (a port that is absent) shows it closed too.
    const QVariant colour = currentData(Qt::ForegroundRole);
    if (colour.isValid()) {
        option.palette.setColor(QPalette::ButtonText, colour.value<QColor>());
        option.palette.setColor(QPalette::Text, colour.value<QColor>());
    }
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QString ElidedComboBox::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return elided(option);
}

QString ElidedComboBox::elided(const QStyleOptionComboBox& option) const {
    const QRect textArea =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, textArea.width() - 2);
}

}  // namespace quillet::app
