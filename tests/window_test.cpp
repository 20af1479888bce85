// The main window, offscreen, uploading to a simulated device on a
// pseudo-terminal: the button's whole run with the controls, the dialogs,
// error endings, closing during an upload, the gauge and the port list.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QRegularExpression>
#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "app/PortChoice.h"
#include "app/Unit1.h"
#include "protocol/Framing.h"
#include "serial/PortList.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/WindowTestSupport.h"

namespace quillet::app {
namespace {

using test::application;
using test::runEventsFor;
using test::waitUntil;

QStringList logLines(const TForm1& form) {
    return form.Memo1->toPlainText().split('\n');
}

// Plays the user at the modal dialogs as they come up.
class Answers {
  public:
    std::optional<QString> file;  // typed into the file dialog; nothing: Cancel
    enum class Confirm { Yes, No, CloseBox } confirm = Confirm::Yes;

    QStringList offered;    // what the file dialog offered each time
    QStringList questions;  // texts of the message boxes
    QList<QRect> boxes;     // where they were, on the screen
    bool yesDefaultEscapeNo = true;

    Answers() {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }

  private:
    void answer() {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            offered << (name ? name->text() : QString());
            if (!file) {
                dialog->reject();
                return;
            }
            if (name) name->setText(*file);
            static_cast<QDialog*>(dialog)->accept();
        } else if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            questions << box->text();
            boxes << box->frameGeometry();
            yesDefaultEscapeNo = yesDefaultEscapeNo &&
                                 box->defaultButton() == box->button(QMessageBox::Yes) &&
                                 box->escapeButton() == box->button(QMessageBox::No);
            if (confirm == Confirm::CloseBox)
                box->close();  // the title-bar close button
            else
                box->button(confirm == Confirm::Yes ? QMessageBox::Yes : QMessageBox::No)->click();
        }
    }

    QTimer timer_;
};

class WindowTest : public ::testing::Test {
  protected:
    QApplication& app = application();  // before any timer

    // A device published as `port`, and the shown window with it selected.
    // The window lists the published ports only: an upload never reaches a
    // port of the machine, whatever the stored settings or a refresh select.
    void startDevice(sim::Scenario scenario = {}, const std::string& port = "ttyWIN0",
                     bool portsAsTheSystemGivesThem = false) {
        device.emplace(std::move(scenario));
        device->publish(port);
        device->start();
        form.emplace(nullptr, portsAsTheSystemGivesThem ? test::privatePortFacts()
                                                        : test::privatePorts());
        form->show();  // applies the stored settings
        form->SviCOMovi->setCurrentIndex(form->SviCOMovi->findText(QString::fromStdString(port)));
        ASSERT_EQ(form->SviCOMovi->currentText().toStdString(), port);
        QObject::connect(&*form, &TForm1::uploadEnded, [this] { ++ended; });
    }

    QString writeImage(const std::vector<uint8_t>& bytes, const QString& name = "image.cry") {
        const QString path = files.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
        return path;
    }

    // Clicks "Upload SW" and waits until the window has handled the end.
    void upload() {
        const int before = ended;
        form->Button2->click();
        ASSERT_TRUE(waitUntil([&] { return ended > before; }))
            << logLines(*form).join('|').toStdString();
    }

    bool controlsEnabled() const {
        return form->Button2->isEnabled() && form->cbBaud->isEnabled() &&
               form->SviCOMovi->isEnabled();
    }

    QTemporaryDir files;
    std::optional<sim::PtySimulator> device;
    std::optional<TForm1> form;  // destroyed before the device
    Answers answers;
    int ended = 0;
};

TEST_F(WindowTest, UploadRunsOffTheWindowThreadAndOffersTheLastFileAgain) {
    const std::vector<uint8_t> image = sim::makeAppImage(3000);
    sim::Scenario scenario;
    scenario.image = image;
    scenario.powerOnAgain = true;
    startDevice(scenario);
    answers.file = writeImage(image);
    form->poruka("left over from before");

    form->Button2->click();
    EXPECT_TRUE(form->Memo1->toPlainText().isEmpty());
    EXPECT_FALSE(form->Button2->isEnabled());
    EXPECT_FALSE(form->cbBaud->isEnabled());
    EXPECT_FALSE(form->SviCOMovi->isEnabled());
    // The window keeps handling events while the device is being caught.
    EXPECT_TRUE(
        waitUntil([&] { return form->Memo1->toPlainText().contains("Device connected."); }));
    EXPECT_FALSE(form->Button2->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));

    // The device's lines, and the window's own: which image, and how long it took.
    QStringList lines = logLines(*form);
    ASSERT_EQ(lines.size(), 9) << lines.join('|').toStdString();
    const QString hash = QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char*>(image.data()), qsizetype(image.size())),
        QCryptographicHash::Sha256).toHex();
    EXPECT_TRUE(QRegularExpression("^Image image\\.cry: 3000 bytes, SHA-256 " + hash +
                                   ", chosen at \\d\\d:\\d\\d:\\d\\d\\.$")
                    .match(lines.takeAt(5)).hasMatch());
    EXPECT_TRUE(QRegularExpression("^Took \\d+\\.\\d s\\.$").match(lines.takeAt(6)).hasMatch());
    EXPECT_EQ(lines, (QStringList{"Please, power on device...", "Device connected.",
                                  "Boot version:QBL 2.4.1", "Device Serial Number:305419896",
                                  "Old Application:Demo Application",
                                  "New Application:New Application", "Finished."}));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(form->focusWidget(), form->Button2);
    EXPECT_EQ(form->Gauge1->percentDone(), 100);
    EXPECT_TRUE(form->Memo1->toolTip().isEmpty());
    ASSERT_TRUE(device->waitForUploads(1, std::chrono::seconds(5)));
    const sim::HostSeen record = device->record();
    ASSERT_EQ(record.uploads[0].segments.size(), 1u);
    EXPECT_EQ(record.uploads[0].segments[0].data,
              std::vector<uint8_t>(image.begin() + 1, image.end()));

    upload();
    EXPECT_EQ(logLines(*form).last(), "Finished.");
    ASSERT_EQ(answers.offered.size(), 2);
    EXPECT_EQ(answers.offered[0], "*.cry");
    EXPECT_EQ(answers.offered[1], QFileInfo(*answers.file).fileName());
}

// Ends without an error line, and nothing more goes to the device.
struct StopCase {
    const char* name;
    bool boot;
    bool cancelFile;
    Answers::Confirm confirm;
    const char* lastLine;
};

void PrintTo(const StopCase& c, std::ostream* os) {
    *os << c.name;
}

class UploadStops : public WindowTest, public ::testing::WithParamInterface<StopCase> {};

TEST_P(UploadStops, WithoutErrorLine) {
    const StopCase& c = GetParam();
    startDevice();
    answers.file = writeImage(c.boot ? sim::makeBootImage(600, 300) : sim::makeAppImage(600));
    if (c.cancelFile) answers.file.reset();
    answers.confirm = c.confirm;

    upload();

    EXPECT_EQ(logLines(*form).last(), c.lastLine);
    EXPECT_FALSE(form->Memo1->toPlainText().contains("Error:"));
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(form->focusWidget(), form->Button2);
    if (c.boot) {
        EXPECT_EQ(answers.questions, QStringList{"Boot Upgrade File Selected!!! Continue?"});
        EXPECT_TRUE(answers.yesDefaultEscapeNo);
        // Beside the window, not over the log's warning lines.
        ASSERT_EQ(answers.boxes.size(), 1);
        EXPECT_FALSE(answers.boxes[0].intersects(
            QRect(form->Memo1->mapToGlobal(QPoint(0, 0)), form->Memo1->size())))
            << answers.boxes[0].y() << " " << form->Memo1->mapToGlobal(QPoint(0, 0)).y();
    }
    // The device has the last command the window sent before it stopped
    // (bytes on the pseudo-terminal may still be on their way when the
    // window ends): it asked for the application name and selected nothing.
    ASSERT_TRUE(device->waitFor(
        [](const sim::HostSeen& r) {
            return !r.uploads.empty() && !r.uploads[0].commands.empty() &&
                   r.uploads[0].commands.back().code == protocol::CMD_APP_NAME;
        },
        std::chrono::seconds(10)))
        << device->record().uploads.at(0).commands.size() << " commands";
    const sim::UploadSeen seen = device->record().uploads.at(0);
    EXPECT_TRUE(seen.segments.empty());
    ASSERT_FALSE(seen.commands.empty());
    EXPECT_EQ(seen.commands.back().code, protocol::CMD_APP_NAME);
}

INSTANTIATE_TEST_SUITE_P(
    Window, UploadStops,
    ::testing::Values(StopCase{"FileDialogCancelled", false, true, Answers::Confirm::Yes,
                               "Old Application:Demo Application"},
                      StopCase{"BootDeclined", true, false, Answers::Confirm::No,
                               "Boot Upgrade Canceled!"},
                      StopCase{"BootBoxClosed", true, false, Answers::Confirm::CloseBox,
                               "Boot Upgrade Canceled!"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrorCase {
    const char* name;
    sim::Fault fault;  // None: the port vanishes before the upload
    const char* errorLine;
    const char* explained;
    const char* missingFile = nullptr;  // chosen in the dialog instead of an image (UTF-8)
    bool vanishWhileWaiting = false;    // the port goes while the device is awaited
};

void PrintTo(const ErrorCase& c, std::ostream* os) {
    *os << c.name;
}

class UploadFails : public WindowTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(UploadFails, EndsWithErrorLineAndExplainsIt) {
    const ErrorCase& c = GetParam();
    sim::Scenario scenario;
    scenario.fault.kind = c.fault;
    if (c.vanishWhileWaiting) scenario.powerOnDelayMs = 60000;
    // The port that went away is looked up in the list as the program has it.
    startDevice(scenario, "ttyWIN0", c.vanishWhileWaiting);
    answers.file = c.missingFile ? files.filePath(QString::fromUtf8(c.missingFile))
                                 : writeImage(sim::makeAppImage(600));
    const bool vanishFirst = c.fault == sim::Fault::None && !c.missingFile && !c.vanishWhileWaiting;
    if (vanishFirst) device->stop();  // unpublishes the port

    if (c.vanishWhileWaiting) {
        form->Button2->click();
        ASSERT_TRUE(waitUntil([&] { return form->Memo1->toPlainText().contains("power on"); }));
        device->stop();
        ASSERT_TRUE(waitUntil([&] { return ended == 1; }));
    } else {
        upload();
    }

    EXPECT_EQ(logLines(*form).last(), c.errorLine);
    EXPECT_TRUE(controlsEnabled());
    EXPECT_EQ(form->focusWidget(), form->Button2);
    EXPECT_TRUE(form->Memo1->toolTip().contains(c.explained))
        << form->Memo1->toolTip().toStdString();
    // The explanation stays in sight over the log, and goes into the saved log.
    auto* note = form->findChild<QLabel*>("ErrorNoteText");
    ASSERT_TRUE(note);
    EXPECT_TRUE(form->ErrorNote->isVisible());
    EXPECT_TRUE(note->text().contains(c.explained)) << note->text().toStdString();
    const QString saved = files.filePath("saved-log.txt");
    ASSERT_TRUE(form->saveLogTo(saved));
    QFile savedFile(saved);
    ASSERT_TRUE(savedFile.open(QIODevice::ReadOnly));
    const QString savedText = QString::fromUtf8(savedFile.readAll());
    EXPECT_TRUE(savedText.contains(QString(c.errorLine) + "\n\nError ")) << savedText.toStdString();
    EXPECT_TRUE(savedText.contains(c.explained)) << savedText.toStdString();
    if (c.missingFile) {
        // The name as the file system has it (UTF-8), in the log, the note
        // and the saved log; the note says which file and what to do.
        const QString line = "Cannot open " + *answers.file + ": No such file or directory";
        EXPECT_EQ(logLines(*form).value(logLines(*form).size() - 2), line);
        EXPECT_TRUE(note->text().contains("File: " + *answers.file)) << note->text().toStdString();
        EXPECT_TRUE(note->text().contains("choose it again")) << note->text().toStdString();
        EXPECT_TRUE(savedText.contains(line + "\nError:40\n")) << savedText.toStdString();
    }
    // The log's menu opens on the note too (it lies over the log).
    QApplication::sendEvent(note, std::make_unique<QContextMenuEvent>(
                                      QContextMenuEvent::Mouse, QPoint(5, 5)).get());
    QMenu* menu = nullptr;
    EXPECT_TRUE(waitUntil([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }, 5000));
    if (menu) menu->close();
    // Hidden by its button, back with the next error.
    form->findChild<QToolButton*>("ErrorNoteClose")->click();
    EXPECT_FALSE(form->ErrorNote->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Window, UploadFails,
                         ::testing::Values(ErrorCase{"PortVanished", sim::Fault::None, "Error:100",
                                                     "There is no port ttyWIN0."},
                                           ErrorCase{"WrongSegmentEcho", sim::Fault::OtherMarker,
                                                     "Error:6", "another segment"},
                                           ErrorCase{"ImageMissingInCyrillicFolder",
                                                     sim::Fault::None, "Error:40",
                                                     "cannot be opened or read",
                                                     "\u041f\u0440\u043e\u0448\u0438\u0432\u043a\u0430/"
                                                     "\u043d\u043e\u0432\u0430\u044f.cry"},
                                           ErrorCase{"PortGoneWhileWaiting", sim::Fault::None,
                                                     "Error:1",
                                                     "The port ttyWIN0 went away while the upload "
                                                     "waited for the device",
                                                     nullptr, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowTest, ClosingDuringUploadWaitsForItsEndWithoutAskingMore) {
    startDevice();
    answers.file = writeImage(sim::makeBootImage(600, 300));
    form->Button2->click();
    ASSERT_TRUE(
        waitUntil([&] { return form->Memo1->toPlainText().contains("Device connected."); }));

    EXPECT_FALSE(form->close());
    EXPECT_TRUE(form->isVisible());
    ASSERT_TRUE(waitUntil([&] { return ended == 1; }));

    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(answers.offered.isEmpty());
    EXPECT_TRUE(answers.questions.isEmpty());
    EXPECT_FALSE(form->Memo1->toPlainText().contains("Error:"));
    EXPECT_TRUE(device->record().uploads.at(0).segments.empty());
}

// Images that come without the dialog: a file dropped onto the window, or
// given on the command line (taken by the next "Upload SW"); the same checks
// and confirmation follow. Anything else dropped is refused, saying why.
struct OtherWayCase {
    const char* name;
    bool drop;      // else given at start
    bool boot;
    const char* file;
    const char* lastLine;  // nothing sent when empty
};

void PrintTo(const OtherWayCase& c, std::ostream* os) {
    *os << c.name;
}

class ImageOtherWay : public WindowTest, public ::testing::WithParamInterface<OtherWayCase> {};

TEST_P(ImageOtherWay, SkipsTheDialogOnly) {
    const OtherWayCase& c = GetParam();
    const std::vector<uint8_t> image = c.boot ? sim::makeBootImage(600, 300) : sim::makeAppImage(600);
    sim::Scenario scenario;
    scenario.image = image;
    scenario.powerOnAgain = true;
    startDevice(scenario);
    const QString path = writeImage(image, QString::fromUtf8(c.file));
    answers.file.reset();  // a dialog would be cancelled
    if (c.drop) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&*form, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&*form, &drop);
    } else {
        form->chooseAtStart(path);
        EXPECT_TRUE(form->Memo1->placeholderText().contains(path));
        form->Button2->click();
    }
    if (*c.lastLine == 0) {
        EXPECT_FALSE(waitUntil([&] { return ended > 0 || form->uploading(); }, 1500));
        EXPECT_TRUE(form->ErrorNote->isVisible());
        EXPECT_TRUE(form->findChild<QLabel*>("ErrorNoteText")->text().contains("no update image"));
        EXPECT_TRUE(device->record().received.empty());
        return;
    }
    ASSERT_TRUE(waitUntil([&] { return ended == 1; })) << logLines(*form).join('|').toStdString();
    EXPECT_EQ(logLines(*form).last(), c.lastLine);
    EXPECT_TRUE(answers.offered.isEmpty());
    EXPECT_EQ(answers.questions.size(), c.boot ? 1 : 0);
    ASSERT_TRUE(device->waitForUploads(1, std::chrono::seconds(5)));
    const sim::ImageLayout layout = sim::splitImage(image);
    const sim::HostSeen record = device->record();
    const auto& seen = record.uploads.at(0).segments;
    ASSERT_EQ(seen.size(), layout.segments.size());
    for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i].data == layout.segments[i].data);

    // The next upload asks again, in the image's folder; so does a window
    // started later (the folder is remembered beside the settings).
    upload();
    EXPECT_EQ(answers.offered.size(), 1);
    form.reset();
    form.emplace(nullptr, test::privatePorts());
    form->SviCOMovi->setCurrentIndex(form->SviCOMovi->findText("ttyWIN0"));
    QObject::connect(&*form, &TForm1::uploadEnded, [this] { ++ended; });
    upload();
    EXPECT_EQ(QFileInfo(form->OpenDialog1->directory().absolutePath()).canonicalFilePath(),
              QFileInfo(files.path()).canonicalFilePath());
}

INSTANTIATE_TEST_SUITE_P(
    Window, ImageOtherWay,
    ::testing::Values(OtherWayCase{"Dropped", true, false, "dropped.cry", "Finished."},
                      OtherWayCase{"DroppedBootImageIsConfirmed", true, true, "boot.CRY",
                                   "Finished."},
                      OtherWayCase{"DroppedTextIsRefused", true, false, "notes.txt", ""},
                      OtherWayCase{"GivenAtStartInACyrillicName", false, false,
                                   "\u043d\u043e\u0432\u0430\u044f.cry", "Finished."}),
    [](const auto& info) { return std::string(info.param.name); });

// The system's ports in natural order (ttyWIN2 before ttyWIN10), the first selected.
TEST_F(WindowTest, PortListInNaturalOrderWithTheFirstSelected) {
    sim::PtySimulator second{sim::Scenario{}};
    second.publish("ttyWIN10");
    sim::PtySimulator third{sim::Scenario{}};
    third.publish("ttyWIN2");
    startDevice();

    const QStringList expected = naturalOrder(serial::listPorts());
    EXPECT_LT(expected.indexOf("ttyWIN0"), expected.indexOf("ttyWIN2"));
    EXPECT_LT(expected.indexOf("ttyWIN2"), expected.indexOf("ttyWIN10"));

    TForm1 fresh;
    QStringList shown;
    for (int i = 0; i < fresh.SviCOMovi->count(); ++i) shown << fresh.SviCOMovi->itemText(i);
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(fresh.SviCOMovi->currentIndex(), 0);
    EXPECT_EQ(fresh.cbBaud->currentText(), "4000000");
    EXPECT_EQ(fresh.refreshCOM(), expected.size());
}

TEST_F(WindowTest, LogShowsSingleByteTextsUpToTheirFirstZeroAndSavesThem) {
    TForm1 window;
    window.poruka(std::string("Boot version:QBL\0junk", 21));
    window.poruka("Old Application:Caf\xE9");
    window.poruka(" ");
    EXPECT_EQ(logLines(window), (QStringList{"Boot version:QBL",
                                             QString::fromUtf8("Old Application:Caf\u00e9"), " "}));

    const QString path = files.filePath("log.txt");
    ASSERT_TRUE(window.saveLogTo(path));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("Boot version:QBL\nOld Application:Caf\xE9\n \n"));
}

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

struct GaugeCase {
    int max, position;
    int expectedPosition, expectedPercent;
};

TEST(GaugeTest, PercentageAndClamping) {
    application();
    const GaugeCase cases[] = {
        {100, 0, 0, 0}, {100, 50, 50, 50},      {3, 1, 1, 33},
        {3, 2, 2, 66},  {160, 200, 160, 100},   {100, -5, 0, 0},
        {0, 5, 0, 0},   {8192, 8191, 8191, 99}, {2000000000, 1999999999, 1999999999, 99},
    };
    for (const GaugeCase& c : cases) {
        Gauge gauge;
        gauge.setMaxValue(c.max);
        gauge.setProgress(c.position);
        EXPECT_EQ(gauge.progress(), c.expectedPosition) << c.max << " " << c.position;
        EXPECT_EQ(gauge.percentDone(), c.expectedPercent) << c.max << " " << c.position;
    }

    Gauge gauge;
    gauge.setProgress(80);
    gauge.setMaxValue(50);  // below the position: the position follows
    EXPECT_EQ(gauge.progress(), 50);
    EXPECT_EQ(gauge.percentDone(), 100);
}

TEST(GaugeTest, RepaintsOnlyWhenTheWholePercentageChanges) {
    application();
    Gauge gauge;
    PaintCounter counter;
    gauge.installEventFilter(&counter);
    gauge.setMaxValue(1000);
    gauge.show();
    ASSERT_TRUE(waitUntil([&] { return counter.paints > 0; }, 5000));
    const auto paints = [&](int position, bool expected) {
        counter.paints = 0;
        gauge.setProgress(position);
        if (expected)
            waitUntil([&] { return counter.paints > 0; }, 5000);
        else
            runEventsFor(200);  // no repaint comes in that time
        return counter.paints;
    };
    EXPECT_EQ(paints(9, false), 0);  // still 0 %
    EXPECT_GT(paints(10, true), 0);
    EXPECT_EQ(paints(19, false), 0);
    EXPECT_GT(paints(1000, true), 0);
}

}  // namespace
}  // namespace quillet::app
