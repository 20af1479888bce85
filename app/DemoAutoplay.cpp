#include "app/DemoAutoplay.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/Unit1.h"

namespace quillet::app {

void startDemoAutoplay(TForm1& form, const QString& file, const QString& port,
                       bool confirmBoot) {
    // Never upload to whatever port happens to be first: only to the named one.
    const int entry = form.SviCOMovi->findText(port);
    if (entry < 0) {
        std::printf("demo: port '%s' is not listed; no upload\n", qPrintable(port));
        std::fflush(stdout);
        return;
    }
    form.SviCOMovi->setCurrentIndex(entry);
    QObject::connect(&form, &TForm1::uploadEnded, &form, [&form] {
        const QString log = form.Memo1->toPlainText();
        std::printf("upload ended: %s\n", qPrintable(log.section(QLatin1Char('\n'), -1)));
        std::fflush(stdout);
    });
    auto* answer = new QTimer(&form);
    QObject::connect(answer, &QTimer::timeout, &form, [answer, file, confirmBoot] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            if (confirmBoot && box->button(QMessageBox::Yes)) {
                box->button(QMessageBox::Yes)->click();
                answer->stop();
            }
            return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        // The system's own dialog (Windows) is answered by whoever drives
        // the demo, as a user would: typing the name and pressing Enter.
        if (!dialog->testOption(QFileDialog::DontUseNativeDialog)) {
            answer->stop();
            return;
        }
        // Typed into the name box, as a user would (selectFile() leaves a
        // focused name box alone).
        if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(file);
        else
            dialog->selectFile(file);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept()
        if (!confirmBoot) answer->stop();  // else on to the boot confirmation
    });
    answer->start(200);
    QTimer::singleShot(1000, &form, [&form] { form.Button2->click(); });
}

}  // namespace quillet::app
