/*
 * Builds the log's informational boxes and its tooltip text. Every box goes through openBox, which
 * shows a self-deleting message box with plain, selectable text and a single Close button.
 * showErrorExplanation, showAbout and showHelp differ only in their title and text. Visible
 * strings are translated under the main window's context, so that context's translations apply to
 * them.
 */
#include "app/LogMenu.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QStringList>

#include "app/CommandLine.h"

namespace quillet::app {

namespace {

void openBox(QWidget* parent, const QString& title, const QString& text) {
    // Heap-allocated with a parent so the box outlives this call; open() returns at once and shows
    // it window-modal.
    auto* box = new QMessageBox(QMessageBox::Information, title, text, QMessageBox::Close, parent);
    // Deleted when closed, so repeated opens do not pile up boxes, and no caller keeps a pointer
    // to it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Plain text keeps '<' or '&' in an explanation from being read as markup.
    box->setTextFormat(Qt::PlainText);
    box->setEscapeButton(QMessageBox::Close);
    // Text a keyboard or screen reader user can select and copy.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    box->open();
}

}  // namespace

QString wrappedTooltip(const QString& text) {
    QStringList paragraphs;
    // Each line becomes its own escaped paragraph: "a<b\nc" gives
    // "<qt><p>a&lt;b</p><p>c</p></qt>".
    for (const QString& line : text.split(QLatin1Char('\n')))
        paragraphs << QStringLiteral("<p>%1</p>").arg(line.toHtmlEscaped());
    // Rich text: the tooltip wraps it at a readable width.
    return QStringLiteral("<qt>%1</qt>").arg(paragraphs.join(QString()));
}

void showErrorExplanation(QWidget* parent, int code, const QString& explanation) {
    // The title repeats the log's wording: code 5 gives "Error:5".
    openBox(parent, QStringLiteral("Error:%1").arg(code), explanation);
}

void showAbout(QWidget* parent) {
    // The caption is the top-level window's title; a null parent leaves it empty.
    const QString caption = parent ? parent->window()->windowTitle() : QString();
    openBox(parent, QCoreApplication::translate("quillet::app::TForm1", "About Quillet"),
            QCoreApplication::translate(
                "quillet::app::TForm1",
                "%1\n%2\n\nUploads update images into a device through its serial "
                "bootloader.\n\nCopyright (c) 2026 The Quillet developers.\nFree "
                "software under the MIT licence; it uses Qt under the GNU LGPL "
                "version 3. The licence texts come with the program.")
                .arg(QString::fromLatin1(programVersion()), caption));
}

void showHelp(QWidget* parent, const QString& records) {
    // The device's texts ("Finished.", "Error:N") and the button's caption
    // stay as the window shows them, in every language.
    QString text = QCoreApplication::translate(
        "quillet::app::TForm1",
        "1. Pick the serial port and the speed of the device's bootloader.\n"
        "2. Press Upload SW (or drop a .cry image onto the window), then power the device on.\n"
        "3. Choose the update image (.cry). A boot image asks first: it replaces the "
        "bootloader itself.\n"
        "4. Wait for \"Finished.\" Do not unplug or power off before it.\n\n"
        "A failed upload ends with \"Error:N\". What N means and what to do next shows over "
        "the log; the log's menu (right button, or Shift+F10) shows it again and saves the "
        "log.\n"
        "  1-31: the device did not answer as expected (cable, power, speed).\n"
        "  40-45: the image file cannot be used; nothing was written to the device (45: the "
        "device asked for bytes outside it).\n"
        "  100: the port could not be opened.\n"
        "  2305-2559: the device refused a segment with its own status.\n\n");
    // An empty `records` selects the no-records sentence; otherwise the path is substituted into
    // the recording sentence.
    text += records.isEmpty()
                ? QCoreApplication::translate("quillet::app::TForm1",
                                              "This build keeps no records of the uploads.")
                : QCoreApplication::translate("quillet::app::TForm1",
                                              "Every upload that reaches a device is recorded in "
                                              "%1 (the records stay when the program is removed).")
                      .arg(records);
    openBox(parent, QCoreApplication::translate("quillet::app::TForm1", "Quillet Help"), text);
}

}  // namespace quillet::app
