#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QIcon>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/DemoAutoplay.h"
#include "app/QuitSignals.h"
#include "app/StateReport.h"
#include "app/Translations.h"
#include "app/Unit1.h"
#include "app/station/StationHistory.h"
#include "app/station/StationReport.h"
#include "app/station/StationWindow.h"

int main(int argc, char** argv) {
    // --version and --help answer without a display.
    if (const std::optional<int> status = quillet::app::answerCommandLine(argc, argv))
        return *status;
#ifndef Q_OS_WIN
    if (const std::optional<int> status = quillet::app::refuseWithoutDesktop(argc, argv))
        return *status;
#endif
    quillet::app::setUpScaling();
    QApplication app(argc, argv);
    std::vector<std::string> rest;
    for (const QString& arg : QApplication::arguments().mid(1)) rest.push_back(arg.toStdString());
    std::string file;
    quillet::app::StationArguments stationArgs;
    if (const std::optional<int> status = quillet::app::readArguments(rest, file, stationArgs))
        return *status;
    QApplication::setApplicationName(QStringLiteral("Quillet"));
    quillet::app::installTranslations();
    // Title bar and task bar; on Windows the program file carries the same icon.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/quillet.png")));

    if (stationArgs.station) {
        // The station: many boards at once, hands-free.
        quillet::app::station::StationWindow station;
        quillet::app::closeOnQuitSignals(station);
#ifdef QUILLET_HAVE_HISTORY
        quillet::app::station::attachHistory(station);
#endif
        station.show();
        if (qEnvironmentVariableIntValue("QUILLET_TEST_REPORT") == 1)
            quillet::app::station::startStationReport(station);
        bool ok = false;
        const int quitAfterMs = qEnvironmentVariableIntValue("QUILLET_QUIT_AFTER_MS", &ok);
        if (ok && quitAfterMs >= 0) QTimer::singleShot(quitAfterMs, &station, &QWidget::close);
        // Benchmarks only: this many boards, then the window closes.
        const int boards = qEnvironmentVariableIntValue("QUILLET_STATION_BOARDS", &ok);
        if (ok && boards > 0) {
            station.setBoardLimit(boards);
            QObject::connect(&station, &quillet::app::station::StationWindow::runEnded, &station,
                             &QWidget::close);
        }
        station.applyStart({stationArgs.ports, stationArgs.file, stationArgs.start});
        return app.exec();
    }

    quillet::app::TForm1 Form1;
    quillet::app::closeOnQuitSignals(Form1);
    // A file given (opened from the file manager): the first upload's image.
    if (!file.empty()) Form1.chooseAtStart(QString::fromStdString(file));
    Form1.show();

    // Demos and screenshots only: upload the named file without a user.
    const QByteArray autoplay = qgetenv("QUILLET_DEMO_AUTOPLAY");
    if (!autoplay.isEmpty())
        quillet::app::startDemoAutoplay(Form1, QFile::decodeName(autoplay),
                                        QString::fromLocal8Bit(qgetenv("QUILLET_DEMO_PORT")),
                                        qgetenv("QUILLET_DEMO_CONFIRM") == "yes");

    // Tests only: what the window shows, as lines on standard output.
    if (qEnvironmentVariableIntValue("QUILLET_TEST_REPORT") == 1)
        quillet::app::startStateReport(Form1);

    // Tests only: closes the window after this many milliseconds, as a user would.
    bool ok = false;
    const int quitAfterMs = qEnvironmentVariableIntValue("QUILLET_QUIT_AFTER_MS", &ok);
    if (ok && quitAfterMs >= 0) QTimer::singleShot(quitAfterMs, &Form1, &QWidget::close);

    return app.exec();
}
