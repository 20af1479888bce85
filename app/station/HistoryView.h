// The station's history: the records of its store, newest first, one page at
// a time (a store of millions opens at once: only the page shown is read),
// searched by serial number, filtered by result and by day, and exported as
// CSV. The store is read on a thread of the view's own, so a server that is
// slow to answer never holds the window.
#pragma once

#include <QDate>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "records/RecordStore.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTimer;

namespace quillet::app::station {

class HistoryReader;

class HistoryView : public QWidget {
    Q_OBJECT

  public:
    // Shows the records of `store`, which the view owns from now on.
    explicit HistoryView(std::unique_ptr<records::RecordStore> store, QWidget* parent = nullptr);
    ~HistoryView() override;

    // The store a history of the station's records reads, for a board log's
    // url (station::BoardLogConfig::url): the fleet's server for a
    // postgresql:// URI, else the station's SQLite file ("": the default one).
    // Nothing, with `error` set, when it cannot be opened.
    static std::unique_ptr<records::RecordStore> openStore(const std::string& url,
                                                           std::string& error);

    static constexpr int kPageRows = 100;

    // Reads the page shown again (boards recorded since).
    void refresh();
    // Writes every record the filter lets through (not only the page) to
    // `path` as CSV, on the view's thread; exported() tells the end.
    void exportCsv(const QString& path);

    // What the view shows, for its tests: the filter and the page.
    records::HistoryFilter filter() const;
    long long offset() const { return offset_; }
    long long total() const { return total_; }

    // The controls, named for a screen reader and for tests.
    QLineEdit* serialEdit() const { return serialEdit_; }
    QComboBox* resultBox() const { return resultBox_; }
    QCheckBox* dayCheck() const { return dayCheck_; }
    QDateEdit* dayEdit() const { return dayEdit_; }
    QTableWidget* table() const { return table_; }
    QLabel* status() const { return status_; }
    QPushButton* newestButton() const { return newest_; }
    QPushButton* newerButton() const { return newer_; }
    QPushButton* olderButton() const { return older_; }
    QPushButton* oldestButton() const { return oldest_; }
    QPushButton* exportButton() const { return export_; }

  Q_SIGNALS:
    // A page is shown (or why it could not be read is); `ms`: how long the
    // store took for the count and the page.
    void pageShown(double ms);
    // The export ended: `count` records written, or `error` why not.
    void exported(long long count, const QString& error);

  private:
    void filterChanged();
    void load();
    void chooseExportFile();
    void showPage(const std::vector<records::Record>& rows, long long total, const QString& error);

    std::unique_ptr<HistoryReader> reader_;
    QLineEdit* serialEdit_ = nullptr;
    QComboBox* resultBox_ = nullptr;
    QCheckBox* dayCheck_ = nullptr;
    QDateEdit* dayEdit_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* newest_ = nullptr;
    QPushButton* newer_ = nullptr;
    QPushButton* older_ = nullptr;
    QPushButton* oldest_ = nullptr;
    QPushButton* export_ = nullptr;
    QTimer* typing_ = nullptr;
    long long offset_ = 0;
    long long total_ = 0;
    unsigned request_ = 0;  // the latest page asked for; older answers are dropped
};

}  // namespace quillet::app::station
