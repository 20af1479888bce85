// The program's words in German: with a German locale in the environment
// (LANGUAGE, LC_ALL) the program's translation is loaded as at start, and
// the main window, the station, the history view (offscreen) and the
// explanations of the codes read in German, while the log's lines and the
// main window's caption, button and file dialog stay as they are.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include "app/Translations.h"
#include "app/Unit1.h"
#include "app/station/ErrorWords.h"
#include "app/station/HistoryView.h"
#include "app/station/StationTile.h"
#include "app/station/StationWindow.h"
#include "protocol/PortOpenText.h"
#include "protocol/UploadError.h"
#include "records/SqliteStore.h"
#include "support/HistoryTestSupport.h"
#include "support/WindowTestSupport.h"

namespace quillet::app::station {
namespace {

using test::waitUntil;

// The user's environment, before the application starts.
QApplication& germanApplication() {
    static QApplication& app = []() -> QApplication& {
        qputenv("LANGUAGE", "de");
        qputenv("LC_ALL", "de_DE.UTF-8");
        QApplication& a = test::application();
        installTranslations();
        return a;
    }();
    return app;
}

TEST(WindowGerman, TheHistoryViewSpeaksGerman) {
    germanApplication();
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("records.sqlite")).toStdString();
    records::SqliteStore(path).addAll(test::historyBoards(150));
    std::string error;
    HistoryView view(HistoryView::openStore(path, error));
    int pages = 0;
    QObject::connect(&view, &HistoryView::pageShown, [&pages] { ++pages; });
    view.show();
    ASSERT_TRUE(waitUntil([&] { return pages > 0; }));
    QStringList headers;
    for (int c = 0; c < view.table()->columnCount(); ++c)
        headers << view.table()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers.join('|').toStdString(),
              "Ende|Anschluss|Platine|Seriennummer|Ergebnis|Code|Sekunden|Alte Anwendung|"
              "Neue Anwendung|Station|Bediener");
    EXPECT_EQ(view.status()->text().toStdString(), "Datensätze 1 bis 100 von 150");
    EXPECT_EQ(view.olderButton()->text().toStdString(), "Ä&ltere");
    QStringList results;
    for (int i = 0; i < view.resultBox()->count(); ++i) results << view.resultBox()->itemText(i);
    EXPECT_EQ(results.join('|').toStdString(),
              "Alle Ergebnisse|Bestanden|Fehlgeschlagen|Abgebrochen|Unterbrochen|Übersprungen");
    // The rows' results and a failed board's explanation.
    bool sawFailed = false;
    for (int r = 0; r < view.table()->rowCount(); ++r) {
        const QString result = view.table()->item(r, 4)->text();
        EXPECT_TRUE(result == "Bestanden" || result == "Fehlgeschlagen" || result == "Übersprungen")
            << result.toStdString();
        if (result == "Fehlgeschlagen") {
            sawFailed = true;
            EXPECT_TRUE(view.table()->item(r, 5)->toolTip().startsWith(
                "Das Gerät hat nach einem Segment keinen gültigen Status gesendet."))
                << view.table()->item(r, 5)->toolTip().toStdString();
        }
    }
    EXPECT_TRUE(sawFailed);
}

// Every explanation of every code has its German words (none is left in
// English), with the values in place; the command line's words stay English.
TEST(WindowGerman, EveryExplanationIsTranslated) {
    germanApplication();
    std::vector<uint16_t> codes = {protocol::kSegmentStatus + 3, 0xFFFF};
    for (uint16_t c = 1; c <= protocol::kPortOpenFailed; ++c)
        if (protocol::describeError(c) != "Unknown error.") codes.push_back(c);
    for (const uint16_t code : codes)
        for (const bool boot : {false, true})
            for (const auto front : {protocol::FrontEnd::Window, protocol::FrontEnd::CommandLine,
                                     protocol::FrontEnd::Station})
                for (const auto& s : protocol::explainError(code, boot, front)) {
                    const QString german = translated({s});
                    EXPECT_NE(german.toStdString(), protocol::joined({s}))
                        << code << ": " << s.text;
                }
    EXPECT_NE(explainCode(protocol::kSegmentStatus + 3).indexOf("Status 3"), -1)
        << explainCode(protocol::kSegmentStatus + 3).toStdString();
    EXPECT_NE(translated(protocol::explainPortGone("ttyUSB3")).indexOf("ttyUSB3"), -1);
    EXPECT_NE(translated(protocol::explainKeptSending(7300)).indexOf("7.3"), -1);
    // The sentences as the command line prints them: English, unchanged.
    EXPECT_EQ(protocol::describeError(protocol::kNoStatus),
              "The device sent no valid status after a segment. Check the cable and the power "
              "supply, then power the device off and on and upload again.");
}

// The station window: its menu, its run line, a tile's status and a failed
// board's meaning and next step, in German; the device's own words (the
// code in "Error:1" within an explanation) as they are.
TEST(WindowGerman, TheStationWindowSpeaksGerman) {
    germanApplication();
    StationWindow window(test::privatePorts());
    window.show();
    EXPECT_EQ(window.stationMenu()->title().toStdString(), "St&ation");
    EXPECT_EQ(window.runLabel()->text().toStdString(),
              "Nicht gestartet: Drücken Sie Start, um die Plätze scharf zu schalten.");
    StationTile tile;
    quillet::station::SlotView v;
    v.phase = quillet::station::SlotView::Phase::Failed;
    v.code = protocol::kNoBootSyncMarker;
    v.bootImage = true;
    v.result = "failed";
    tile.display(v, true);
    EXPECT_EQ(tile.statusText().toStdString(), "FEHLER  Code 16");
    EXPECT_NE(tile.description().indexOf("Der aktualisierte Bootloader ist nicht gestartet. Der "
                                         "Bootloader ist möglicherweise nur halb aktualisiert"),
              -1)
        << tile.description().toStdString();
    EXPECT_NE(tile.description().indexOf("(Error:1)"), -1);
    v.code = protocol::kNoReadyMarker;
    v.bootImage = false;
    tile.display(v, true);
    EXPECT_NE(tile.description().indexOf("während der Platz auf eine Platine wartet"), -1)
        << tile.description().toStdString();
}

// The main window after an upload with no port at all: what it adds (the
// names for screen readers, the note that explains the error, the log's
// menu, the help) in German; its caption (which names the stored settings),
// its button, its file dialog and the log's lines as the English window has
// them.
TEST(WindowGerman, TheMainWindowSpeaksGermanAroundItsOwnTexts) {
    germanApplication();
    TForm1 form(nullptr, test::privatePorts());
    form.show();
    int ended = 0;
    QObject::connect(&form, &TForm1::uploadEnded, [&] { ++ended; });
    form.Button2Click();
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));

    Q_EMIT form.Memo1->customContextMenuRequested(QPoint(4, 4));
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        return menu != nullptr;
    }));
    QStringList entries;
    for (const QAction* a : menu->actions())
        if (!a->isSeparator()) entries << a->text();
    menu->close();
    ASSERT_GE(entries.size(), 4);

    const struct {
        const char* what;
        QString shown;
        QString expected;
    } table[] = {
        {"caption", form.windowTitle(), QString::fromLatin1(kCaption)},
        {"button", form.Button2->text(), "Upload SW"},
        {"file dialog", form.OpenDialog1->windowTitle(), "Select Update File"},
        {"log", form.Memo1->toPlainText(), "Error:100"},
        {"log's name", form.Memo1->accessibleName(), "Protokoll"},
        {"port list's name", form.SviCOMovi->accessibleName(), "Serieller Anschluss"},
        {"speed list's name", form.cbBaud->accessibleName(), "Geschwindigkeit (Baud)"},
        {"note", form.findChild<QLabel*>("ErrorNoteText")->text(),
         "Fehler 100: Der Anschluss konnte nicht geöffnet werden.\n"
         "Grund: Es ist kein Anschluss gewählt – die Anschlussliste ist leer"},
        {"note's button", form.findChild<QToolButton*>("ErrorNoteClose")->accessibleName(),
         "Erklärung ausblenden"},
        {"menu's first entry", entries.first(), "Error:100 &erklären"},
        {"menu's last entries", entries.mid(entries.size() - 3).join('|'),
         "Hilfe\tF1|Protokoll &speichern...|Ü&ber Quillet"},
    };
    for (const auto& row : table)
        EXPECT_EQ(row.shown.toStdString(), row.expected.toStdString()) << row.what;
}

}  // namespace
}  // namespace quillet::app::station
