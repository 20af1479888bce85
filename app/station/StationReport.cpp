/*
 * Prints a one-line summary of the station window's snapshot to standard output, but only when the
 * line differs from the one printed before. A timer owned by the window checks every 100 ms. The
 * same report closure also runs on runEnded, so the final state is printed before the "run ended"
 * line.
 */
#include "app/station/StationReport.h"

#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <memory>

#include "app/station/StationWindow.h"

namespace quillet::app::station {

void startStationReport(StationWindow& window) {
    // The last printed line sits in a shared_ptr, so the lambda's copies in the timer and in the
    // runEnded connection compare against one string.
    auto last = std::make_shared<QString>();
    const auto report = [&window, last] {
        const quillet::station::StationSnapshot s = window.snapshot();
        QStringList slots;
        for (const auto& v : s.slots) {
            QString slot = QString::fromStdString(v.port) + QLatin1Char(':') +
                           QLatin1String(quillet::station::phaseName(v.phase));
            if (v.phase == quillet::station::SlotView::Phase::Failed)
                slot += QLatin1Char(':') + QString::number(v.code);
            slots << slot;
        }
        const QString run = !window.running() ? QStringLiteral("idle")
                            : window.stopping() ? QStringLiteral("stopping")
                                                : QStringLiteral("armed");
        const QString line = QStringLiteral("station: run=%1 passed=%2 failed=%3 skipped=%4 slots=%5")
                                 .arg(run)
                                 .arg(s.totals.passed)
                                 .arg(s.totals.failed)
                                 .arg(s.totals.skipped)
                                 .arg(slots.join(QLatin1Char(',')));
        // A tick that finds nothing changed prints nothing, so the output holds one line per
        // change.
        if (line == *last) return;
        *last = line;
        std::printf("%s\n", qPrintable(line));
        std::fflush(stdout);
    };
    // The run's last look comes before its end, even when the window closes then.
    QObject::connect(&window, &StationWindow::runEnded, &window, [report] {
        report();
        std::printf("station: run ended\n");
        std::fflush(stdout);
    });
    // The timer is a child of the window and both connections use the window as context, so the
    // by-reference capture of window is never used after the window is gone.
    auto* timer = new QTimer(&window);
    QObject::connect(timer, &QTimer::timeout, &window, report);
    timer->start(100);
}

}  // namespace quillet::app::station
