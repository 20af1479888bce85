#include "app/LogMenu.h"

#include <QMessageBox>
#include <QStringList>

#include "app/CommandLine.h"

namespace quillet::app {

namespace {

void openBox(QWidget* parent, const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Close, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setTextFormat(Qt::PlainText);
    box->setEscapeButton(QMessageBox::Close);
    // Text a keyboard or screen reader user can select and copy.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->open();
}

}  // namespace

QString wrappedTooltip(const QString& text) {
    QStringList paragraphs;
    for (const QString& line : text.split(QLatin1Char('\n')))
        paragraphs << QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    // Rich text: the tooltip wraps it at a readable width.
    return QStringLiteral("<qt>%1</qt>").arg(paragraphs.join(QString()));
}

void showErrorExplanation(QWidget* parent, int code, const QString& explanation) {
    openBox(parent, QStringLiteral("Error:%1").arg(code), explanation);
}

void showAbout(QWidget* parent) {
    const QString caption = parent ? parent->window()->windowTitle() : QString();
    openBox(parent, QStringLiteral("About Quillet"),
            QStringLiteral("%1\n%2\n\nUploads update images into a device through its serial "
                           "bootloader.")
                .arg(QString::fromLatin1(programVersion()), caption));
}

}  // namespace quillet::app
