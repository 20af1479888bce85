#include "app/StateReport.h"

#include <QStringList>
#include <QTimer>
#include <cstdio>

#include "app/Unit1.h"

namespace quillet::app {

void startStateReport(TForm1& form) {
    auto* timer = new QTimer(&form);
    QObject::connect(timer, &QTimer::timeout, &form, [&form, last = QString()]() mutable {
        QStringList ports;
        for (int i = 0; i < form.SviCOMovi->count(); ++i) ports << form.SviCOMovi->itemText(i);
        const QPoint frame = form.frameGeometry().topLeft();
        const QString line = QStringLiteral("state: ports=%1 port=%2 speed=%3 minimized=%4 frame=%5,%6")
                                 .arg(ports.join(QLatin1Char(',')), form.SviCOMovi->currentText(),
                                      form.cbBaud->currentText())
                                 .arg(form.isMinimized() ? 1 : 0)
                                 .arg(frame.x())
                                 .arg(frame.y());
        if (line == last) return;
        last = line;
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    timer->start(100);
}

}  // namespace quillet::app
