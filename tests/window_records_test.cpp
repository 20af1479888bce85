// The window's uploads in the station's database: the real window (offscreen)
// uploads into a simulated device on a pseudo-terminal, and the record is read
// back from the SQLite file (and the PostgreSQL server) and with
// quillet-cli --history, as a user would.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/station/StationWindow.h"
#include "records/PostgresStore.h"
#include "records/SqliteStore.h"
#include "records/Station.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/PostgresServer.h"
#include "support/WindowTestSupport.h"

// Fontconfig keeps a cache for the life of the process; LeakSanitizer reports it.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

namespace quillet::app {
namespace {

using test::application;
using test::waitUntil;

QStringList logLines(const TForm1& form) {
    return form.Memo1->toPlainText().split('\n');
}

// The file dialog gets `file` typed in, or Cancel when there is none.
class FileAnswer {
  public:
    std::optional<QString> file;

    FileAnswer() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog) return;
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!file || !name) {
                dialog->reject();
                return;
            }
            name->setText(*file);
            static_cast<QDialog*>(dialog)->accept();
        });
        timer_.start();
    }

  private:
    QTimer timer_;
};

// A fresh data folder ($XDG_DATA_HOME) and no QUILLET_DB for each test; the
// window opens its store at its first board, so each test's window uses them.
class WindowRecords : public ::testing::Test {
  protected:
    QApplication& app = application();

    WindowRecords() {
        savedData_ = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        qunsetenv("QUILLET_DB");
    }
    ~WindowRecords() override {
        form.reset();
        qputenv("XDG_DATA_HOME", savedData_);
        qunsetenv("QUILLET_DB");
    }

    std::string defaultFile() const {
        return data.filePath(QStringLiteral("quillet/records.sqlite")).toStdString();
    }

    // A device that takes `image` published as `port`, and the shown window
    // with it selected.
    void startDevice(const std::vector<uint8_t>& image, const std::string& port = "ttyREC0") {
        sim::Scenario scenario;
        scenario.image = image;
        scenario.powerOnAgain = true;
        device.emplace(std::move(scenario));
        device->publish(port);
        device->start();
        form.emplace(nullptr, test::privatePorts());
        form->show();
        form->SviCOMovi->setCurrentIndex(form->SviCOMovi->findText(QString::fromStdString(port)));
        ASSERT_EQ(form->SviCOMovi->currentText().toStdString(), port);
        QObject::connect(&*form, &TForm1::uploadEnded,
                         [this](const protocol::UploadResult& r) { results.push_back(r); });
    }

    QString writeImage(const std::vector<uint8_t>& bytes) {
        const QString path = files.filePath(QStringLiteral("update.cry"));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    // Clicks "Upload SW" and waits until the window has handled the end.
    void upload() {
        const size_t before = results.size();
        form->Button2->click();
        ASSERT_TRUE(waitUntil([&] { return results.size() > before; }))
            << logLines(*form).join('|').toStdString();
    }

    static std::string sha256(const std::vector<uint8_t>& bytes) {
        return QCryptographicHash::hash(
                   QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size())),
                   QCryptographicHash::Sha256)
            .toHex()
            .toStdString();
    }

    // quillet-cli run to its end: its stdout, or "" with a failure.
    static std::string cli(const QStringList& args) {
        QProcess p;
        p.start(QStringLiteral(QUILLET_CLI), args);
        EXPECT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput().toStdString();
    }

    QTemporaryDir data, files;
    QByteArray savedData_;
    FileAnswer answer;
    std::optional<sim::PtySimulator> device;
    std::optional<TForm1> form;  // destroyed before the device
    std::vector<protocol::UploadResult> results;
};

// The finished upload's record: the engine's facts, the image's hash and the
// station, in the default file, and quillet-cli --history shows it.
TEST_F(WindowRecords, FinishedUploadIsInTheStationFileAndInTheHistory) {
    const std::vector<uint8_t> image = sim::makeAppImage(3000);
    startDevice(image);
    answer.file = writeImage(image);
    upload();
    upload();
    ASSERT_TRUE(results.back().finished);
    EXPECT_EQ(logLines(*form).last(), "Finished.");

    records::SqliteStore store(defaultFile());
    const std::vector<records::Record> all = store.find({});
    ASSERT_EQ(all.size(), 2u);
    const records::Json& r = all[0].fields;
    EXPECT_EQ(r["result"], "finished");
    EXPECT_EQ(r["code"], 0);
    EXPECT_EQ(r["serial"], 305419896);
    EXPECT_EQ(r["port"], "ttyREC0");
    EXPECT_EQ(r["board"], 1);
    EXPECT_EQ(all[1].fields["board"], 2);
    EXPECT_EQ(r["boot_version"], "QBL 2.4.1");
    EXPECT_EQ(r["old_application"], "Demo Application");
    EXPECT_EQ(r["new_application"], "New Application");
    EXPECT_EQ(r["image"], answer.file->toStdString());
    EXPECT_EQ(r["image_size"], image.size());
    EXPECT_EQ(r["image_sha256"], sha256(image));
    EXPECT_EQ(r["station"], records::hostName());
    EXPECT_EQ(r["operator"], nullptr);
    EXPECT_EQ(r["program"], "quillet 0.0.1.2");
    EXPECT_EQ(r["id"].get<std::string>().size(), 36u);
    EXPECT_NE(all[0].id, all[1].id);
    EXPECT_GT(r["seconds"].get<double>(), 0);
    EXPECT_LE(r["start"].get<std::string>(), r["end"].get<std::string>());
    EXPECT_FALSE(r.contains("updater_version"));  // an application image

    const std::string json = cli({"--history", "--db", QString::fromStdString(defaultFile()),
                                  "--serial", "305419896", "--format", "json"});
    EXPECT_EQ(std::count(json.begin(), json.end(), '\n'), 2) << json;
    EXPECT_NE(json.find("\"id\":\"" + all[0].id + "\""), std::string::npos) << json;
    EXPECT_NE(json.find(sha256(image)), std::string::npos) << json;
    const std::string table = cli({"--history", "--db", QString::fromStdString(defaultFile())});
    EXPECT_NE(table.find("305419896"), std::string::npos) << table;
    EXPECT_NE(table.find("finished"), std::string::npos) << table;
}

// The command line, the window and the station window keep a board alike:
// the same board with the same image, through each of them, gives three
// records in the one station file that agree field by field, but for what
// differs by nature (the id, the times, the program).
TEST_F(WindowRecords, CommandLineWindowAndStationRecordTheSameBoardAlike) {
    const std::vector<uint8_t> image = sim::makeAppImage(3000);
    startDevice(image);
    answer.file = writeImage(image);
    upload();
    ASSERT_TRUE(results.back().finished);
    cli({"--port", "ttyREC0", "--file", *answer.file});
    {
        // The station, started as a line's link starts it, for one board.
        station::StationWindow stationWindow(test::privatePorts());
        stationWindow.setBoardLimit(1);
        bool ended = false;
        QObject::connect(&stationWindow, &station::StationWindow::runEnded, [&] { ended = true; });
        stationWindow.applyStart({{"ttyREC0"}, answer.file->toStdString(), true});
        ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
        EXPECT_EQ(stationWindow.snapshot().totals.passed, 1);
    }

    records::SqliteStore store(defaultFile());
    const std::vector<records::Record> all = store.find({});
    ASSERT_EQ(all.size(), 3u);
    const records::Json* line = nullptr;
    std::vector<const records::Json*> windows;  // the window's and the station's
    for (const auto& r : all) {
        if (r.fields["program"] == "quillet-cli 0.0.1.2") line = &r.fields;
        else windows.push_back(&r.fields);
    }
    ASSERT_TRUE(line);
    ASSERT_EQ(windows.size(), 2u);
    std::vector<std::string> lineKeys;
    for (const auto& [key, value] : line->items()) lineKeys.push_back(key);
    for (const records::Json* record : windows) {
        EXPECT_EQ((*record)["program"], "quillet 0.0.1.2");
        std::vector<std::string> keys;
        for (const auto& [key, value] : record->items()) keys.push_back(key);
        EXPECT_EQ(keys, lineKeys);
        for (const auto& key : keys) {
            if (key == "id" || key == "start" || key == "end" || key == "seconds" ||
                key == "program")
                continue;
            EXPECT_EQ((*record)[key], (*line)[key]) << key;
        }
    }
    EXPECT_EQ((*line)["result"], "finished");
    EXPECT_EQ((*line)["serial"], 305419896);
    EXPECT_EQ((*line)["image_sha256"], sha256(image));
}

// A board that answered and then got no file is recorded as cancelled; an
// upload that reached no board (the port is gone) leaves no record. QUILLET_DB
// names the file.
TEST_F(WindowRecords, CancelledBoardIsRecordedAndNoBoardIsNot) {
    const QString named = files.filePath(QStringLiteral("line.sqlite"));
    qputenv("QUILLET_DB", QFile::encodeName(named));
    const std::vector<uint8_t> image = sim::makeAppImage(1000);
    startDevice(image);
    answer.file.reset();  // Cancel in the file dialog
    upload();
    EXPECT_FALSE(results.back().finished);

    device.reset();  // the port goes away; the window still selects it
    upload();
    EXPECT_EQ(results.back().error, protocol::kPortOpenFailed);

    EXPECT_FALSE(QFile::exists(QString::fromStdString(defaultFile())));
    records::SqliteStore store(named.toStdString());
    const std::vector<records::Record> all = store.find({});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].fields["result"], "cancelled");
    EXPECT_EQ(all[0].fields["code"], 3001);
    EXPECT_EQ(all[0].fields["serial"], 305419896);
    EXPECT_EQ(all[0].fields["image"], "");
}

// A record that cannot be committed is said in the log, after the upload's own
// lines; the upload's outcome stays what it was.
TEST_F(WindowRecords, RecordThatCannotBeCommittedIsSaidAndTheOutcomeStays) {
    // The data folder's "quillet" is a file: the station's folder cannot be made.
    QFile blocker(data.filePath(QStringLiteral("quillet")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const std::vector<uint8_t> image = sim::makeAppImage(1000);
    startDevice(image);
    answer.file = writeImage(image);
    upload();

    EXPECT_TRUE(results.back().finished);
    EXPECT_EQ(results.back().error, protocol::kNoError);
    const QStringList lines = logLines(*form);
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines[lines.size() - 2], "Finished.");
    EXPECT_TRUE(
        lines.last().startsWith("Not recorded in the station database: cannot make the "
                                "folder of "))
        << lines.join('|').toStdString();
    EXPECT_TRUE(form->Memo1->toolTip().isEmpty());  // no error explained: it finished
}

// With a fleet's server the record is committed at the station and sent by
// the station's outbox, as quillet-cli's are.
TEST_F(WindowRecords, ServerGetsTheRecordThroughTheStationOutbox) {
    static test::PostgresServer server;
    if (!server.ready()) GTEST_SKIP() << "no PostgreSQL server could be started";
    qputenv("QUILLET_DB", QByteArray::fromStdString(server.url()));
    const std::vector<uint8_t> image = sim::makeAppImage(1000);
    startDevice(image);
    answer.file = writeImage(image);
    upload();
    ASSERT_TRUE(results.back().finished);

    records::PostgresStore remote(server.url());
    std::vector<records::Record> there;
    ASSERT_TRUE(waitUntil([&] {
        there = remote.find({});
        return !there.empty();
    }));
    ASSERT_EQ(there.size(), 1u);
    EXPECT_EQ(there[0].fields["serial"], 305419896);
    EXPECT_EQ(there[0].fields["image_sha256"], sha256(image));
    records::SqliteStore local(defaultFile());
    ASSERT_EQ(local.find({}).size(), 1u);
    EXPECT_EQ(local.find({})[0].id, there[0].id);
    EXPECT_TRUE(waitUntil([&] { return local.waitingCount() == 0; }));
}

}  // namespace
}  // namespace quillet::app
