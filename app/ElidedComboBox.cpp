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
    option.currentText = elided(option);
    painter.drawControl(QStyle::CE_ComboBoxLabel, option);
}

QString TElidedComboBox::shownText() const {
    QStyleOptionComboBox option;
    initStyleOption(&option);
    return elided(option);
}

QString TElidedComboBox::elided(const QStyleOptionComboBox& option) const {
    const QRect textArea =
        style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this);
    return fontMetrics().elidedText(option.currentText, Qt::ElideMiddle, textArea.width() - 2);
}

}  // namespace quillet::app
