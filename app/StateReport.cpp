#include "app/StateReport.h"

#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <utility>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "app/ElidedComboBox.h"
#include "app/PortChoice.h"
#include "app/Unit1.h"

namespace quillet::app {

void startStateReport(TForm1& form) {
    // Uploads ended so far, and the last one's error code (0: finished).
    auto ended = std::make_shared<std::pair<int, int>>(0, -1);
    QObject::connect(&form, &TForm1::uploadEnded, &form,
                     [ended](const protocol::UploadResult& result) {
                         ++ended->first;
                         ended->second = result.error;
                     });
    auto* timer = new QTimer(&form);
    QObject::connect(timer, &QTimer::timeout, &form,
                     [&form, ended, last = QString(), logShown = qsizetype(0)]() mutable {
        // The log's new lines (from its first again once it was emptied).
        const QStringList log =
            form.Memo1->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        if (log.size() < logShown) logShown = 0;
        for (; logShown < log.size(); ++logShown)
            std::printf("log: %s\n", qPrintable(log[logShown]));
        std::fflush(stdout);
        QStringList ports;
        for (int i = 0; i < form.SviCOMovi->count(); ++i) ports << form.SviCOMovi->itemText(i);
        const QPoint frame = form.frameGeometry().topLeft();
        QString line = QStringLiteral("state: ports=%1 port=%2 speed=%3 minimized=%4 frame=%5,%6")
                           .arg(ports.join(QLatin1Char(',')), form.SviCOMovi->currentText(),
                                form.cbBaud->currentText())
                           .arg(form.isMinimized() ? 1 : 0)
                           .arg(frame.x())
                           .arg(frame.y());
        line += QStringLiteral(" dpr=%1").arg(form.devicePixelRatioF());
        // The chosen port is not there now (kept chosen until it is back).
        if (isAbsentPort(*form.SviCOMovi, form.SviCOMovi->currentIndex()))
            line += QStringLiteral(" absent=1");
#ifdef Q_OS_WIN
        // The window's top left in physical pixels, as Windows has it.
        RECT r{};
        if (GetWindowRect(reinterpret_cast<HWND>(form.winId()), &r))
            line += QStringLiteral(" native=%1,%2").arg(r.left).arg(r.top);
#endif
        // Whether the chosen port's name shows whole in the closed list.
        if (const auto* list = qobject_cast<const ElidedComboBox*>(form.SviCOMovi))
            line += QStringLiteral(" whole=%1")
                        .arg(list->shownText() == form.SviCOMovi->currentText() ? 1 : 0);
        line += QStringLiteral(" uploads=%1 error=%2").arg(ended->first).arg(ended->second);
        if (line == last) return;
        last = line;
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    });
    timer->start(100);
}

}  // namespace quillet::app
