/*
 * Shows a record store's history as a table read one page of kPageRows rows at a time. The
 * controls make a HistoryFilter; load() posts a job that counts and reads the page on the
 * HistoryReader's thread, and the answer comes back to the window's thread through a queued call
 * to showPage(). Each load() takes a new request_ number and an older answer is dropped, so only
 * the last page asked for is shown. An export goes to the same reader, so it waits for the reads
 * posted before it and holds back those posted during it.
 */
#include "app/station/HistoryView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <vector>

#include "app/station/ErrorWords.h"
#include "app/station/HistoryReader.h"
#include "records/History.h"
#include "records/StationDatabase.h"

namespace quillet::app::station {

namespace {

// The columns of the table, in order.
enum Column {
    // The order must match the header labels and the cells array in showPage(); kColumns, the
    // count (11), sizes both the table and that array.
    kEnd,
    kPort,
    kBoard,
    kSerial,
    kResult,
    kCode,
    kSeconds,
    kOldApp,
    kNewApp,
    kStation,
    kOperator,
    kColumns
};

// A UTC time stamp of the records ("2026-12-13T04:00:15.479Z").
std::string stampOf(const QDateTime& t) {
    // Converted to UTC first so a local instant meets the records' UTC stamps: at UTC+2, local
    // 00:00 becomes 22:00 of the day before.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")).toStdString();
}

// A record's time as the station's clock shows it.
QString localTime(const std::string& stamp) {
    const QDateTime t = QDateTime::fromString(QString::fromStdString(stamp), Qt::ISODateWithMs);
    // A stamp that does not parse is shown as stored rather than as an empty cell.
    if (!t.isValid()) return QString::fromStdString(stamp);
    return t.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString text(const std::string& value) { return QString::fromStdString(value); }
// An absent value gives an empty cell.
QString text(const std::optional<std::string>& value) {
    return value ? QString::fromStdString(*value) : QString();
}

// A record's result in the operator's words.
QString resultWord(const QString& result) {
    if (result == QLatin1String("finished")) return HistoryView::tr("Passed");
    if (result == QLatin1String("failed")) return HistoryView::tr("Failed");
    if (result == QLatin1String("cancelled")) return HistoryView::tr("Cancelled");
    if (result == QLatin1String("cut")) return HistoryView::tr("Cut off");
    if (result == QLatin1String("skipped")) return HistoryView::tr("Skipped");
    // A result word not listed above is shown as the store has it.
    return result;
}

}  // namespace

std::unique_ptr<records::RecordStore> HistoryView::openStore(const std::string& url,
                                                             std::string& error) {
    // A fleet's history is read on its server; the station's file is not needed for it.
    if (records::isServerUrl(url)) return records::openServer(url, error);
    // Any url that is not a server's comes here, the empty one too.
    return records::openStationFile(url, error);
}

// The reader is made in the initializer from the store, so the load() at the end of the
// constructor has a thread to post to.
HistoryView::HistoryView(std::unique_ptr<records::RecordStore> store, QWidget* parent)
    : QWidget(parent), reader_(std::make_unique<HistoryReader>(std::move(store))) {
    setObjectName(QStringLiteral("history"));
    setAccessibleName(tr("History"));

    serialEdit_ = new QLineEdit(this);
    serialEdit_->setObjectName(QStringLiteral("historySerial"));
    serialEdit_->setPlaceholderText(tr("Serial number"));
    serialEdit_->setAccessibleName(tr("Search by serial number"));
    serialEdit_->setClearButtonEnabled(true);
    // At most 10 digits (9,999,999,999 at most), so toLongLong() in filter() cannot overflow;
    // empty text fails it and leaves the serial unset.
    serialEdit_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), this));
    auto* serialLabel = new QLabel(tr("&Serial:"), this);
    serialLabel->setBuddy(serialEdit_);

    resultBox_ = new QComboBox(this);
    resultBox_->setObjectName(QStringLiteral("historyResult"));
    resultBox_->setAccessibleName(tr("Filter by result"));
    // The item's data is the stored result word; the empty one for "All results" is what filter()
    // reads as no result filter.
    resultBox_->addItem(tr("All results"), QString());
    for (const char* r : {"finished", "failed", "cancelled", "cut", "skipped"})
        resultBox_->addItem(resultWord(QLatin1String(r)), QLatin1String(r));
    auto* resultLabel = new QLabel(tr("&Result:"), this);
    resultLabel->setBuddy(resultBox_);

    dayCheck_ = new QCheckBox(tr("On &day:"), this);
    dayCheck_->setObjectName(QStringLiteral("historyDayOn"));
    dayCheck_->setAccessibleName(tr("Only the records of one day"));
    dayEdit_ = new QDateEdit(QDate::currentDate(), this);
    dayEdit_->setObjectName(QStringLiteral("historyDay"));
    dayEdit_->setAccessibleName(tr("Day"));
    dayEdit_->setCalendarPopup(true);
    dayEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // Off until the day box is ticked; the toggled handler below turns it on.
    dayEdit_->setEnabled(false);

    export_ = new QPushButton(tr("&Export CSV..."), this);
    export_->setObjectName(QStringLiteral("historyExport"));
    export_->setAccessibleName(tr("Export the records shown by the filter as CSV"));

    auto* filters = new QHBoxLayout;
    filters->addWidget(serialLabel);
    filters->addWidget(serialEdit_, 1);
    filters->addWidget(resultLabel);
    filters->addWidget(resultBox_);
    filters->addWidget(dayCheck_);
    filters->addWidget(dayEdit_);
    filters->addStretch();
    filters->addWidget(export_);

    table_ = new QTableWidget(0, kColumns, this);
    table_->setObjectName(QStringLiteral("historyTable"));
    table_->setAccessibleName(tr("Records, newest first"));
    table_->setHorizontalHeaderLabels({tr("Ended"), tr("Port"), tr("Board"), tr("Serial"),
                                       tr("Result"), tr("Code"), tr("Seconds"),
                                       tr("Old application"), tr("New application"), tr("Station"),
                                       tr("Operator")});
    // Read only: the table shows records and is not a way to change them.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    newest_ = new QPushButton(tr("Ne&west"), this);
    newer_ = new QPushButton(tr("&Newer"), this);
    older_ = new QPushButton(tr("&Older"), this);
    oldest_ = new QPushButton(tr("Ol&dest"), this);
    newest_->setAccessibleName(tr("Newest records"));
    newer_->setAccessibleName(tr("Newer records"));
    older_->setAccessibleName(tr("Older records"));
    oldest_->setAccessibleName(tr("Oldest records"));
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("historyStatus"));
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* paging = new QHBoxLayout;
    paging->addWidget(status_, 1);
    for (QPushButton* b : {newest_, newer_, older_, oldest_}) paging->addWidget(b);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(filters);
    layout->addWidget(table_, 1);
    layout->addLayout(paging);

    // Typing a serial number searches when the typing pauses.
    typing_ = new QTimer(this);
    // textEdited restarts the timer on each key, so the search runs 300 ms after the last one.
    typing_->setSingleShot(true);
    typing_->setInterval(300);
    connect(typing_, &QTimer::timeout, this, &HistoryView::filterChanged);
    connect(serialEdit_, &QLineEdit::textEdited, typing_, qOverload<>(&QTimer::start));
    connect(serialEdit_, &QLineEdit::returnPressed, this, [this] {
        typing_->stop();
        filterChanged();
    });
    connect(serialEdit_, &QLineEdit::textChanged, this, [this](const QString& t) {
        // An emptied field searches at once, without waiting for the timer.
        if (t.isEmpty()) filterChanged();  // the clear button
    });
    // Each filter change goes back to the first page, since the old offset may lie past the new
    // total.
    connect(resultBox_, &QComboBox::currentIndexChanged, this, &HistoryView::filterChanged);
    connect(dayCheck_, &QCheckBox::toggled, this, [this](bool on) {
        dayEdit_->setEnabled(on);
        filterChanged();
    });
    connect(dayEdit_, &QDateEdit::dateChanged, this, [this] {
        // The date is not in the filter while the day box is unticked, so changing it then reads
        // nothing.
        if (dayCheck_->isChecked()) filterChanged();
    });
    connect(newest_, &QPushButton::clicked, this, [this] {
        offset_ = 0;
        load();
    });
    connect(newer_, &QPushButton::clicked, this, [this] {
        // Never below 0: from offset 50, Newer goes to 0, not -50.
        offset_ = std::max(0LL, offset_ - kPageRows);
        load();
    });
    connect(older_, &QPushButton::clicked, this, [this] {
        // Moves only when a further page exists: total 250 at offset 200 gives 300 < 250, false,
        // so the page is only read again.
        if (offset_ + kPageRows < total_) offset_ += kPageRows;
        load();
    });
    connect(oldest_, &QPushButton::clicked, this, [this] {
        // The start of the last page: total 250 gives 249 / 100 * 100 = 200; total 100 gives 0;
        // total 0 gives 0.
        offset_ = total_ > 0 ? (total_ - 1) / kPageRows * kPageRows : 0;
        load();
    });
    connect(export_, &QPushButton::clicked, this, &HistoryView::chooseExportFile);
    load();
}

HistoryView::~HistoryView() = default;

// Reads the controls on the window's thread; load() and exportCsv() copy the result into their
// jobs, so the reader's thread never touches a widget.
records::HistoryFilter HistoryView::filter() const {
    records::HistoryFilter f;
    bool ok = false;
    const long long serial = serialEdit_->text().toLongLong(&ok);
    if (ok) f.serial = serial;
    const QString result = resultBox_->currentData().toString();
    if (!result.isEmpty()) f.result = result.toStdString();
    if (dayCheck_->isChecked()) {
        // The day of the station's clock.
        const QDate day = dayEdit_->date();
        f.since = stampOf(day.startOfDay());
        // From the day's local midnight to the next one, so a day with a clock change spans 23 or
        // 25 hours as it should.
        f.until = stampOf(day.addDays(1).startOfDay());
    }
    return f;
}

void HistoryView::filterChanged() {
    offset_ = 0;
    // The offset is reset before load() reads it into the page.
    load();
}

void HistoryView::refresh() {
    // Keeps the offset and the filter, so the same page is read again with what was recorded
    // since.
    load();
}

void HistoryView::load() {
    // The number this job's answer must still hold in request_ to be shown.
    const unsigned request = ++request_;
    const records::HistoryFilter f = filter();
    const records::HistoryPage page{offset_, kPageRows};
    status_->setText(tr("Reading the records..."));
    // The view outlives the job: its reader ends the job before it goes.
    HistoryView* self = this;
    // The filter and page go in by value: later changes to the controls do not reach a job already
    // posted.
    reader_->post([self, request, f, page](records::RecordStore& store) {
        QElapsedTimer clock;
        clock.start();
        std::vector<records::Record> rows;
        long long total = 0;
        QString error;
        try {
            // Counted first: the choice below of which end to read from needs the total.
            total = store.count(f);
            // A page in the older half is counted from the oldest: the store
            // then passes fewer records to reach it.
            records::HistoryPage ask = page;
            // Example: total 1000, offset 900, limit 100: end = 1000, ask = {0, 100, oldest
            // first}, which after the reverse is rows 901 to 1000 newest first. Offset 500 of 1000
            // is not above 500, so it is read newest first.
            if (page.offset > total / 2) {
                const long long end = std::min(total, page.offset + page.limit);
                // If the total shrank under the offset (total 150, offset 200), the limit is
                // max(0, 150 - 200) = 0 and the page comes back empty.
                ask = {total - end, std::max(0LL, end - page.offset), true};
            }
            store.forPage(f, ask, [&rows](const records::Record& r) { rows.push_back(r); });
            // Puts a page read oldest first back in the table's newest-first order.
            if (ask.oldestFirst) std::reverse(rows.begin(), rows.end());
        } catch (const std::exception& e) {
            // Rows read before the throw are sent too, but showPage() ignores them when the error
            // is set.
            error = QString::fromStdString(e.what());
        }
        // Covers the count and the page read, in milliseconds.
        const double ms = clock.nsecsElapsed() / 1e6;
        // Queued to self, the call runs on the view's thread, where the widgets may be touched;
        // the rows are moved into it, not copied.
        QMetaObject::invokeMethod(
            self,
            [self, request, rows = std::move(rows), total, error, ms] {
                if (request != self->request_) return;  // a newer page is on its way
                self->showPage(rows, total, error);
                Q_EMIT self->pageShown(ms);
            },
            Qt::QueuedConnection);
    });
}

void HistoryView::showPage(const std::vector<records::Record>& rows, long long total,
                           const QString& error) {
    // Emptied first, so an error leaves no rows of the page before.
    table_->setRowCount(0);
    if (!error.isEmpty()) {
        // With total_ at 0, Older, Oldest and Export are turned off below.
        total_ = 0;
        status_->setText(tr("The records cannot be read: %1").arg(error));
    } else {
        total_ = total;
        table_->setRowCount(static_cast<int>(rows.size()));
        for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
            const records::Record& r = rows[static_cast<size_t>(i)];
            const long long code = r.code;
            const QString cells[kColumns] = {
                localTime(r.end),
                text(r.port),
                r.board >= 0 ? QString::number(r.board) : QString(),
                r.serial ? QString::number(*r.serial) : QString(),
                resultWord(text(r.result)),
                code != 0 ? QString::number(code) : QString(),
                QLocale().toString(r.seconds, 'f', 1),
                text(r.oldApplication),
                text(r.newApplication),
                text(r.station),
                text(r.operatorName),
            };
            for (int c = 0; c < kColumns; ++c) {
                auto* item = new QTableWidgetItem(cells[c]);
                // Only a Code cell with a nonzero code gets the explanation as its tooltip.
                if (c == kCode && code != 0)
                    item->setToolTip(explainCode(static_cast<uint16_t>(code), false, protocol::FrontEnd::Station));
                table_->setItem(i, c, item);
            }
        }
        table_->resizeColumnsToContents();
        // Example: offset 200 with 50 rows of 250 reads "Records 201 to 250 of 250".
        if (total_ == 0)
            status_->setText(tr("No records."));
        else
            status_->setText(
                tr("Records %1 to %2 of %3")
                    .arg(QLocale().toString(offset_ + 1),
                         QLocale().toString(offset_ + static_cast<long long>(rows.size())),
                         QLocale().toString(total_)));
    }
    // The same tests as the buttons' handlers, so a button is on only when pressing it moves the
    // page.
    newest_->setEnabled(offset_ > 0);
    newer_->setEnabled(offset_ > 0);
    older_->setEnabled(offset_ + kPageRows < total_);
    oldest_->setEnabled(offset_ + kPageRows < total_);
    // Exports only when the filter lets at least one record through, as last counted.
    export_->setEnabled(total_ > 0);
}

void HistoryView::chooseExportFile() {
    // The dialog opens in the user's documents folder with a file name filled in.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString name = QFileDialog::getSaveFileName(
        this, tr("Export the records as CSV"), folder + QStringLiteral("/quillet-records.csv"),
        tr("CSV files (*.csv);;All files (*)"));
    // An empty name is a cancelled dialog: nothing is written.
    if (name.isEmpty()) return;
    exportCsv(name);
}

void HistoryView::exportCsv(const QString& path) {
    const records::HistoryFilter f = filter();
    // Off until the export's answer comes back, so the button cannot post a second export while
    // one runs.
    export_->setEnabled(false);
    status_->setText(tr("Exporting the records to %1...").arg(QDir::toNativeSeparators(path)));
    HistoryView* self = this;
    // Taken so the job can ask ending(); the job runs on that reader's own thread.
    HistoryReader* reader = reader_.get();
    reader_->post([self, reader, path, f](records::RecordStore& store) {
        long long count = 0;
        QString error;
        // A QSaveFile writes beside `path` and replaces it only on commit(), so a failed export
        // leaves any file already there as it was.
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly)) {
            error = file.errorString();
        } else {
            // Thrown by the writer's callback on a short write and by the loop when the reader
            // ends, to leave forEach() at once.
            struct WriteFailed {};
            try {
                records::HistoryWriter writer(
                    records::HistoryFormat::Csv, [&file](const std::string& t) {
                        if (file.write(t.data(), static_cast<qint64>(t.size())) !=
                            static_cast<qint64>(t.size()))
                            throw WriteFailed{};
                    });
                // Every record the filter passes, not the page only.
                store.forEach(f, [&](const records::Record& r) {
                    // A view that closes does not wait for the rest.
                    if (reader->ending()) throw WriteFailed{};
                    writer.add(r);
                    ++count;
                });
                // Before commit(), so anything end() passes to the callback is in the file when it
                // is committed.
                writer.end();
                if (!file.commit()) error = file.errorString();
            } catch (const WriteFailed&) {
                error = file.errorString();
            } catch (const std::exception& e) {
                error = QString::fromStdString(e.what());
            }
            // Drops the unfinished file instead of committing it.
            if (!error.isEmpty()) file.cancelWriting();
        }
        // count holds the records passed to the writer, even when the export failed after some of
        // them.
        QMetaObject::invokeMethod(
            self,
            [self, path, count, error] {
                // Back on from the total of the page shown now, not from the export's count.
                self->export_->setEnabled(self->total_ > 0);
                if (error.isEmpty())
                    self->status_->setText(
                        tr("Records exported to %1: %2.")
                            .arg(QDir::toNativeSeparators(path), QLocale().toString(count)));
                else
                    self->status_->setText(tr("The records could not be exported: %1").arg(error));
                Q_EMIT self->exported(count, error);
            },
            Qt::QueuedConnection);
    });
}

}  // namespace quillet::app::station
