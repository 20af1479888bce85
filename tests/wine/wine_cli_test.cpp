// quillet-cli.exe under Wine, headless, each test in a prefix of its own:
// whole application and boot uploads into the device simulator behind COM5,
// the station's records in %LOCALAPPDATA% and on a fleet's PostgreSQL server
// over TCP (the password from pgpass.conf), a missing port and a missing
// image, the file names a Windows user types (a Cyrillic folder with a space,
// a path longer than 260 characters, the port as a device path), the log
// header quoted as cmd takes it back, and --help in Windows' terms.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include "LinkedDevice.h"
#include "WinePrefix.h"
#include "support/PostgresServer.h"

namespace quillet::test {
namespace {

class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(prefix_.ok()) << "no Wine prefix (see above)";
        ASSERT_TRUE(prefix_.mapPort("COM5", device_.link()));
        app_ = prefix_.work() + "/app.cry";
        boot_ = prefix_.work() + "/boot.cry";
        ASSERT_TRUE(makeImage("app", app_) && makeImage("boot", boot_)) << "making the images";
    }

    Ran cli(const QStringList& args, int limitMs = 120000) {
        return prefix_.wine(QStringList{winProgram("cli/quillet-cli.exe")} + args, limitMs);
    }

    // One whole upload into a fresh simulator behind PORT (COM5 unless
    // given): quillet-cli ends with "Finished." and status 0, and the device
    // took the whole image in `segments` segment(s).
    void upload(const QString& image, int baud, int segments, const QStringList& more = {},
                const QString& port = "COM5") {
        ASSERT_TRUE(device_.start(image)) << device_.read().toStdString();
        const Ran r = cli(QStringList{"--port", port, "--baud", QString::number(baud), "--file",
                                      typed(image)} +
                          more);
        const QStringList lines = r.out.split('\n', Qt::SkipEmptyParts);
        EXPECT_EQ(r.exit, 0) << r.out.toStdString();
        EXPECT_EQ(lines.isEmpty() ? QString() : lines.last(), "Finished.") << r.out.toStdString();
        EXPECT_TRUE(device_.sawWholeUpload(segments)) << device_.read().toStdString();
        device_.stop();
    }

    // A path as a Windows user types it: backslashes.
    static QString typed(const QString& linuxPath) {
        return WinePrefix::windowsPath(linuxPath).replace('/', '\\');
    }

    static QString sha256(const QString& path) {
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) return {};
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex();
    }

    WinePrefix prefix_;
    LinkedDevice device_{prefix_};
    QString app_, boot_;
};

TEST_F(Cli, ApplicationUploadAt921600AndItsRecord) {
    const QString report = prefix_.work() + "/app.jsonl";
    upload(app_, 921600, 1, {"--report", WinePrefix::windowsPath(report)});
    const QString record = readText(report);
    EXPECT_TRUE(record.contains("\"result\":\"finished\"")) << record.toStdString();
    EXPECT_TRUE(record.contains("\"image_sha256\":\"" + sha256(app_) + "\"")) << record.toStdString();
    // One path, as the user wrote it: its backslashes escaped once, by JSON.
    const QJsonObject fields = QJsonDocument::fromJson(record.section('\n', 0, 0).toUtf8()).object();
    EXPECT_EQ(fields.value("image").toString(), typed(app_)) << record.toStdString();
}

TEST_F(Cli, BootUploadAt4000000) {
    upload(boot_, 4000000, 2, {"--yes"});
}

TEST_F(Cli, ApplicationUploadAt115200InOneByteWrites) {
    upload(app_, 115200, 1);
}

// Every board in %LOCALAPPDATA%\Quillet\records.sqlite, shown by --history.
TEST_F(Cli, RecordsOfTheBoardsInLocalAppDataShownByHistory) {
    if (fromEnv("QUILLET_WIN_RECORDS") != "1")
        GTEST_SKIP() << "no SQLite for mingw-w64 in this build (scripts/build-sqlite-mingw.sh)";
    upload(app_, 921600, 1);
    upload(app_, 921600, 1);
    const Ran json = cli({"--history", "--format", "json"}, 60000);
    ASSERT_EQ(json.exit, 0) << json.out.toStdString();
    EXPECT_EQ(json.out.count("\"result\":\"finished\""), 2) << json.out.toStdString();
    EXPECT_TRUE(json.out.section('\n', 0, 0).contains("\"image_sha256\":\"" + sha256(app_) + "\""))
        << json.out.toStdString();
    const QStringList files =
        QDir(prefix_.path() + "/drive_c/users/" + userName() + "/AppData/Local/Quillet")
            .entryList({"records.sqlite"});
    EXPECT_EQ(files.size(), 1);

    const Ran csv = cli({"--history", "--format", "csv", "--serial", "305419896"}, 60000);
    EXPECT_TRUE(csv.out.startsWith("id,station,operator,port,")) << csv.out.toStdString();
    EXPECT_EQ(csv.out.count(",305419896,"), 2) << csv.out.toStdString();
}

// A station of a fleet: the record goes over TCP to a PostgreSQL server on
// 127.0.0.1 that takes only a password, which comes from the user's
// password file (%APPDATA%\postgresql\pgpass.conf), never from the command
// line. Without the file the server refuses, and the record waits at the
// station.
TEST_F(Cli, RecordReachesTheFleetServerWithThePasswordFromPgpass) {
    if (fromEnv("QUILLET_WIN_POSTGRESQL") != "1")
        GTEST_SKIP() << "no libpq for mingw-w64 in this build (scripts/build-libpq-mingw.sh)";
    PostgresServer server(PostgresServer::OverTcp{"station", "wine-Pw:7", "fleet"});
    ASSERT_TRUE(server.ready()) << readText(QString::fromStdString(server.log())).toStdString();
    const QString url = QString::fromStdString(server.tcpUrl());
    const QString roaming = prefix_.path() + "/drive_c/users/" + userName() + "/AppData/Roaming";
    const QString pgpass = roaming + "/postgresql/pgpass.conf";
    ASSERT_TRUE(QDir().mkpath(roaming + "/postgresql"));
    {
        QFile f(pgpass);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The colon in the password escaped, as the file wants it.
        f.write(QString("127.0.0.1:%1:fleet:station:wine-Pw\\:7\r\n").arg(server.port()).toUtf8());
    }
    const auto onServer = [&server] {
        return server.query("SELECT count(*) || '|' || string_agg(result || ' ' || serial || ' ' ||"
                            " image_sha256, ',') FROM quillet_records WHERE station = 'wine-fleet'",
                            "fleet");
    };

    upload(app_, 921600, 1, {"--db", url, "--station", "wine-fleet"});
    EXPECT_EQ(onServer(), "1|finished 305419896 " + sha256(app_).toStdString());

    // The password was the file's: without it the server refuses; the board
    // is not held back and its record waits at the station.
    ASSERT_TRUE(QFile::remove(pgpass));
    ASSERT_TRUE(device_.start(app_)) << device_.read().toStdString();
    const Ran refused = cli({"--port", "COM5", "--file", typed(app_), "--db", url, "--station",
                             "wine-fleet"});
    device_.stop();
    EXPECT_TRUE(refused.out.contains("Finished.")) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains("no password supplied")) << refused.out.toStdString();
    EXPECT_TRUE(refused.out.contains("1 record is waiting")) << refused.out.toStdString();
    EXPECT_EQ(onServer().substr(0, 2), "1|");

    // This client has no TLS: a URI that demands it is refused at the start.
    const Ran tls = cli({"--port", "COM5", "--file", typed(app_), "--db", url + "?sslmode=require"},
                        60000);
    EXPECT_EQ(tls.exit, 2) << tls.out.toStdString();
    EXPECT_TRUE(tls.out.contains("needs TLS")) << tls.out.toStdString();
}

TEST_F(Cli, MissingPortEndsWithError100) {
    const Ran r = cli({"--port", "COM99", "--baud", "921600", "--file", WinePrefix::windowsPath(app_)},
                      60000);
    EXPECT_NE(r.exit, 0);
    EXPECT_TRUE(r.out.split('\n').contains("Error:100")) << r.out.toStdString();

    // Standard output and standard error to two files, from cmd: each gets its own.
    const QString batch = prefix_.work() + "/two-files.bat";
    {
        QFile f(batch);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(("@\"" + typed(winProgram("cli/quillet-cli.exe")) + "\" --port COM99 --file \"" +
                 typed(app_) + "\" > out.txt 2> err.txt\r\n")
                    .toUtf8());
    }
    const Ran two = prefix_.wine({"cmd", "/c", typed(batch)}, 60000, prefix_.work());
    EXPECT_NE(two.exit, 0) << two.out.toStdString();
    const QString out = readText(prefix_.work() + "/out.txt");
    const QString err = readText(prefix_.work() + "/err.txt");
    EXPECT_TRUE(out.split('\n').contains("Error:100")) << out.toStdString();
    EXPECT_FALSE(out.contains("Error 100:")) << out.toStdString();
    EXPECT_TRUE(err.contains("Error 100: ")) << err.toStdString();
    EXPECT_FALSE(err.contains("Error:100")) << err.toStdString();
}

TEST_F(Cli, MissingImageRefusedBeforeThePortIsOpened) {
    const Ran r = cli({"--port", "COM5", "--file", WinePrefix::windowsPath(prefix_.work() + "/no-such.cry")},
                      60000);
    EXPECT_EQ(r.exit, 2) << r.out.toStdString();
    EXPECT_EQ(r.out.split('\n', Qt::SkipEmptyParts).size(), 1) << r.out.toStdString();
}

// The folder and file names are outside every ANSI code page; the --log name
// is given the Windows way, with backslashes; the port as a device path. The
// log's header gives the command line as it would be typed into cmd again.
TEST_F(Cli, CyrillicFolderForImageLogAndReportWithTheDevicePathPort) {
    const QString named = prefix_.work() + QString::fromUtf8("/Прошивка 2026");
    ASSERT_TRUE(QDir().mkpath(named));
    const QString image = named + QString::fromUtf8("/ü.cry");
    ASSERT_TRUE(QFile::copy(app_, image));
    const QString log = named + QString::fromUtf8("/журнал.log");
    const QString report = named + QString::fromUtf8("/записи.jsonl");
    const QString winLog = WinePrefix::windowsPath(log).replace('/', '\\');
    upload(image, 921600, 1, {"--log", winLog, "--report", WinePrefix::windowsPath(report)},
           "\\\\.\\COM5");
    EXPECT_TRUE(readText(report).contains("\"result\":\"finished\"")) << "the record in the Cyrillic folder";
    const QString header = readText(log).section('\n', 0, 0);
    EXPECT_TRUE(header.contains(" --log \"" + winLog + "\" "))
        << "want: --log \"" << winLog.toStdString() << "\"\ngot:  " << header.toStdString();
}

// A path longer than the classic 260 characters.
TEST_F(Cli, ImageAndReportAtAPathLongerThan260Characters) {
    QString deep = prefix_.work();
    for (int i = 1; i <= 5; ++i)
        deep += QString("/folder-%1-of-a-deep-tree-of-firmware-releases-by-year").arg(i);
    ASSERT_GT(deep.size(), 260);
    ASSERT_TRUE(QDir().mkpath(deep));
    ASSERT_TRUE(QFile::copy(app_, deep + "/app.cry"));
    upload(deep + "/app.cry", 921600, 1, {"--report", WinePrefix::windowsPath(deep + "/app.jsonl")});
    EXPECT_TRUE(readText(deep + "/app.jsonl").contains("\"result\":\"finished\""))
        << "the record at the long path";
}

TEST_F(Cli, HelpSpeaksWindows) {
    const Ran r = cli({"--help"}, 60000);
    EXPECT_EQ(r.exit, 0);
    QStringList unwanted;
    for (const QString& line : r.out.split('\n'))
        if (line.contains(QRegularExpression(R"(ttyUSB|SIGHUP|SIGTERM|SIGPIPE|XDG_RUNTIME_DIR|XDG_DATA_HOME|~/|/tmp|/dev/|\\$)")))
            unwanted << line;
    EXPECT_TRUE(unwanted.isEmpty()) << "lines out of place:\n" << unwanted.join('\n').toStdString();
    EXPECT_TRUE(r.out.contains("quillet-cli --port COM3"));
    EXPECT_TRUE(r.out.contains("Ctrl-C"));
    EXPECT_TRUE(r.out.contains("console window"));
    // A fleet's server, its password where Windows keeps it.
    if (fromEnv("QUILLET_WIN_POSTGRESQL") == "1") {
        EXPECT_TRUE(r.out.contains("--db PATH|URL")) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains("%APPDATA%\\postgresql\\pgpass.conf")) << r.out.toStdString();
    }
}

}  // namespace
}  // namespace quillet::test
