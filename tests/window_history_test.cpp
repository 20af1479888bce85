// The station's history view (offscreen) over a SQLite store as the station
// leaves it: the newest page first, paging through every record, searching by
// serial number, filtering by result and by day, exporting CSV; and a store of
// 100 000 records, opened and paged (how long each read takes is printed).
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/station/HistoryView.h"
#include "app/station/StationHistory.h"
#include "app/station/StationWindow.h"
#include "records/History.h"
#include "records/SqliteStore.h"
#include "support/HistoryTestSupport.h"
#include "support/WindowTestSupport.h"

namespace quillet::app::station {
namespace {

using records::Record;
using test::application;
using test::waitUntil;

// Keys as a user types them.
void type(QWidget* w, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QApplication::sendEvent(w, &release);
    }
}
void press(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
}

class WindowHistory : public ::testing::Test {
  protected:
    QApplication& app = application();
    QTemporaryDir dir;
    std::string path = dir.filePath(QStringLiteral("records.sqlite")).toStdString();
    std::vector<Record> boards = test::historyBoards(300);
    std::unique_ptr<HistoryView> view;
    int pages = 0;
    double lastMs = 0;

    // The boards in the store.
    void store() { records::SqliteStore(path).addAll(boards); }
    // The view of the store, shown with its first page.
    void open() {
        std::string error;
        auto store = HistoryView::openStore(path, error);
        ASSERT_TRUE(store) << error;
        view = std::make_unique<HistoryView>(std::move(store));
        QObject::connect(view.get(), &HistoryView::pageShown, [this](double ms) {
            ++pages;
            lastMs = ms;
        });
        view->resize(1000, 700);
        view->show();
        ASSERT_TRUE(waitUntil([this] { return pages > 0; }));
    }
    // Does `act`, then waits for the page it asks for.
    void andWait(const std::function<void()>& act) {
        const int before = pages;
        act();
        ASSERT_TRUE(waitUntil([&] { return pages > before; }));
    }
    // Each row of the table as "end|serial|result".
    std::vector<std::string> shown() const {
        std::vector<std::string> rows;
        QTableWidget* t = view->table();
        for (int r = 0; r < t->rowCount(); ++r)
            rows.push_back(
                (t->item(r, 0)->text() + '|' + t->item(r, 3)->text() + '|' + t->item(r, 4)->text())
                    .toStdString());
        return rows;
    }
    // The same of the boards that `keep` lets through, newest first, from `offset`.
    std::vector<std::string> expected(const std::function<bool(const Record&)>& keep,
                                      size_t offset = 0, size_t limit = 100) const {
        std::vector<Record> in;
        for (const auto& b : boards)
            if (keep(b)) in.push_back(b);
        std::sort(in.begin(), in.end(),
                  [](const Record& a, const Record& b) { return a.end > b.end; });
        std::vector<std::string> rows;
        for (size_t i = offset; i < std::min(in.size(), offset + limit); ++i)
            rows.push_back((test::localEnd(in[i]) + '|' + QString::number(in[i].serial.value_or(-1)) +
                            '|' + test::resultWord(in[i].result))
                               .toStdString());
        return rows;
    }
    static bool all(const Record&) { return true; }
};

// Opened, it shows the newest hundred; Older, Newer, Oldest and Newest go
// through all 300, each button disabled where it would lead nowhere.
TEST_F(WindowHistory, ThePagesGoThroughEveryRecordNewestFirst) {
    store();
    open();
    EXPECT_EQ(shown(), expected(all));
    EXPECT_EQ(view->status()->text().toStdString(), "Records 1 to 100 of 300");
    EXPECT_FALSE(view->newerButton()->isEnabled());
    EXPECT_FALSE(view->newestButton()->isEnabled());
    andWait([&] { view->olderButton()->click(); });
    EXPECT_EQ(shown(), expected(all, 100));
    andWait([&] { view->olderButton()->click(); });
    EXPECT_EQ(shown(), expected(all, 200));
    EXPECT_EQ(view->status()->text().toStdString(), "Records 201 to 300 of 300");
    EXPECT_FALSE(view->olderButton()->isEnabled());
    EXPECT_FALSE(view->oldestButton()->isEnabled());
    andWait([&] { view->newerButton()->click(); });
    EXPECT_EQ(shown(), expected(all, 100));
    andWait([&] { view->newestButton()->click(); });
    EXPECT_EQ(shown(), expected(all));
    andWait([&] { view->oldestButton()->click(); });
    EXPECT_EQ(shown(), expected(all, 200));
    // A board recorded since shows after a refresh.
    Record late = test::historyBoards(1, 400).front();
    late.end = "2099-01-01T00:00:00.000Z";
    records::SqliteStore(path).add(late);
    andWait([&] { view->refresh(); });
    EXPECT_EQ(view->total(), 301);
}

// The serial number typed (Enter, or a pause), the result and the day
// chosen: each alone and together, from the first page again.
TEST_F(WindowHistory, SerialResultAndDayFilterTheRecords) {
    store();
    open();
    andWait([&] { view->olderButton()->click(); });
    const std::string serial = std::to_string(boards[17].serial.value_or(-1));
    andWait([&] {
        type(view->serialEdit(), QString::fromStdString(serial));
        press(view->serialEdit(), Qt::Key_Return);
    });
    const auto bySerial = [&](const Record& r) {
        return std::to_string(r.serial.value_or(-1)) == serial;
    };
    EXPECT_EQ(view->offset(), 0);
    EXPECT_EQ(shown(), expected(bySerial));
    EXPECT_EQ(shown().size(), 2u);

    andWait([&] { view->serialEdit()->clear(); });
    EXPECT_EQ(view->total(), 300);
    andWait([&] { view->resultBox()->setCurrentIndex(view->resultBox()->findData("failed")); });
    const auto failed = [](const Record& r) { return r.result == "failed"; };
    EXPECT_EQ(shown(), expected(failed));
    EXPECT_EQ(view->total(), 30);
    // A failed board's code says what it means, as a tooltip.
    EXPECT_TRUE(view->table()->item(0, 5)->toolTip().startsWith(
        "The device sent no valid status after a segment."))
        << view->table()->item(0, 5)->toolTip().toStdString();

    const QDate day = test::localDay(boards[150]);
    andWait([&] {
        view->dayEdit()->setDate(day);
        view->dayCheck()->setChecked(true);
    });
    const auto onDay = [&](const Record& r) { return test::localDay(r) == day; };
    EXPECT_EQ(shown(), expected([&](const Record& r) { return failed(r) && onDay(r); }));
    andWait([&] { view->resultBox()->setCurrentIndex(0); });
    EXPECT_EQ(shown(), expected(onDay));
    EXPECT_GT(view->total(), 0);
    EXPECT_LT(view->total(), 300);

    // A serial with no record: none, said so, and nothing to export.
    andWait([&] {
        view->serialEdit()->setText(QStringLiteral("99999999"));
        press(view->serialEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(view->table()->rowCount(), 0);
    EXPECT_EQ(view->status()->text().toStdString(), "No records.");
    EXPECT_FALSE(view->exportButton()->isEnabled());
}

// The export holds every record the filter lets through (not only the page
// shown), oldest first, in the history's CSV: a text that a spreadsheet
// would run as a formula stays text.
TEST_F(WindowHistory, TheExportIsTheFilteredHistoryAsCsv) {
    for (size_t i = 0; i < boards.size(); i += 3)
        boards[i].operatorName = "=HYPERLINK(\"x\")";
    store();
    open();
    andWait([&] { view->resultBox()->setCurrentIndex(view->resultBox()->findData("finished")); });
    ASSERT_GT(view->total(), 100);
    const QString file = dir.filePath(QStringLiteral("export.csv"));
    long long count = -1;
    QString error;
    QObject::connect(view.get(), &HistoryView::exported, [&](long long n, const QString& e) {
        count = n;
        error = e;
    });
    view->exportCsv(file);
    ASSERT_TRUE(waitUntil([&] { return count >= 0; }));
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(count, view->total());
    std::vector<Record> finished;
    for (const auto& b : boards)
        if (b.result == "finished") finished.push_back(b);
    std::stable_sort(finished.begin(), finished.end(), [](const Record& a, const Record& b) {
        return a.end < b.end;
    });
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const std::string csv = f.readAll().toStdString();
    EXPECT_EQ(csv, records::formatHistory(finished, records::HistoryFormat::Csv));
    EXPECT_NE(csv.find("'=HYPERLINK"), std::string::npos);
    EXPECT_TRUE(view->status()->text().startsWith("Records exported to "))
        << view->status()->text().toStdString();

    // A folder that is not there: said, and no file.
    count = -1;
    view->exportCsv(dir.filePath(QStringLiteral("gone/export.csv")));
    ASSERT_TRUE(waitUntil([&] { return count >= 0; }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(view->status()->text().startsWith("The records could not be exported"));
}

// The station window's History (Ctrl+H) opens the records of the store its
// board log writes (QUILLET_DB here) beside the station; again, the same
// window comes to the front.
TEST_F(WindowHistory, TheStationOpensItsHistory) {
    store();
    qputenv("QUILLET_DB", QByteArray::fromStdString(path));
    StationWindow window(test::privatePorts());
    attachHistory(window);
    window.show();
    ASSERT_TRUE(window.historyAction()->isVisible());
    EXPECT_EQ(window.historyAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    window.historyAction()->trigger();
    auto* dialog = window.findChild<QDialog*>(QStringLiteral("historyWindow"));
    ASSERT_NE(dialog, nullptr);
    auto* shownView = dialog->findChild<HistoryView*>();
    ASSERT_NE(shownView, nullptr);
    ASSERT_TRUE(waitUntil([&] { return shownView->total() == 300; }));
    window.historyAction()->trigger();
    EXPECT_EQ(window.findChildren<QDialog*>(QStringLiteral("historyWindow")).size(), 1);
    qunsetenv("QUILLET_DB");
}

// 100 000 records: the view opens with the newest page and pages without
// reading the rest. The figures are printed, not asserted (make bench holds
// the targets). QUILLET_HISTORY_RECORDS=1000000 measures a million (stored a
// chunk at a time; the pages are then counted, not compared).
TEST_F(WindowHistory, AHundredThousandRecordsOpenAndPageAtOnce) {
    const long long asked = qEnvironmentVariableIntValue("QUILLET_HISTORY_RECORDS");
    const size_t n = asked > 0 ? static_cast<size_t>(asked) : 100000;
    constexpr size_t kChunk = 100000;
    QElapsedTimer clock;
    clock.start();
    if (n <= kChunk) {
        boards = test::historyBoards(n);
        store();
    } else {
        boards.clear();
        for (size_t done = 0; done < n; done += kChunk)
            records::SqliteStore(path).addAll(
                test::historyBoards(std::min(kChunk, n - done), done));
    }
    const bool exact = !boards.empty();
    std::printf("history: %zu records stored in %.1f s\n", n, clock.elapsed() / 1000.0);
    clock.restart();
    open();
    std::printf("history: opened, first page shown in %lld ms (store read %.1f ms)\n",
                static_cast<long long>(clock.elapsed()), lastMs);
    EXPECT_EQ(view->total(), static_cast<long long>(n));
    if (exact) {
        EXPECT_EQ(shown(), expected(all));
    }
    const auto timed = [&](const char* what, const std::function<void()>& act) {
        clock.restart();
        andWait(act);
        std::printf("history: %-28s %6lld ms shown (store read %.1f ms)\n", what,
                    static_cast<long long>(clock.elapsed()), lastMs);
        EXPECT_EQ(view->table()->rowCount(),
                  std::min<long long>(100, view->total() - view->offset()));
    };
    timed("older page", [&] { view->olderButton()->click(); });
    if (exact) {
        EXPECT_EQ(shown(), expected(all, 100));
    }
    timed("oldest page", [&] { view->oldestButton()->click(); });
    if (exact) {
        EXPECT_EQ(shown(), expected(all, (n - 1) / 100 * 100));
    }
    timed("failed, newest page",
          [&] { view->resultBox()->setCurrentIndex(view->resultBox()->findData("failed")); });
    timed("failed, oldest page", [&] { view->oldestButton()->click(); });
    timed("a serial number", [&] {
        view->resultBox()->setCurrentIndex(0);
        view->serialEdit()->setText(QString::number(1000 + 150 * (n / 600)));
        press(view->serialEdit(), Qt::Key_Return);
    });
    EXPECT_EQ(view->total(), 2);
    timed("one day, all results", [&] {
        view->serialEdit()->clear();
        view->dayEdit()->setDate(
            QDate::currentDate().addDays(-2).addDays(static_cast<qint64>(n) * 7 / 60 / 24 / 2));
        view->dayCheck()->setChecked(true);
    });
    EXPECT_GT(view->total(), 100);
    std::fflush(stdout);
}

}  // namespace
}  // namespace quillet::app::station
