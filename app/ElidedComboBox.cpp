#include "app/ElidedComboBox.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace quillet::app {

TElidedComboBox::TElidedComboBox(QWidget* parent) : QComboBox(parent) {
    setEditable(false);
    connect(this, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { setToolTip(text); });
}

void TElidedComboBox::showPopup() {
    // The open list may be wider than the box, so whole names can be read.
    QAbstractItemView* list = view();
    const int wanted = list->sizeHintForColumn(0) + 2 * list->frameWidth() + 8;
    list->setMinimumWidth(std::max(width(), wanted));
    QComboBox::showPopup();
}

void TElidedComboBox::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionComboBox option;
    initStyleOption(&option);
    painter.drawComplexControl(QStyle::CC_ComboBox, option);
    const QRect textArea =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    option.currentText =
        fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, textArea.width() - 2);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

}  // namespace quillet::app
