// The window's port list on USB serial adapters mocked by umockdev: it
// follows adapters plugged in and pulled out, tells where each is plugged
// and which adapter it is, and keeps a chosen port by its socket across a
// re-plug under another name and a restart. Runs under umockdev-wrapper
// (ctest label udev).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/PortChoice.h"
#include "app/Unit1.h"
#include "records/SqliteStore.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/CliProcess.h"
#include "support/Pty.h"
#include "support/WindowTestSupport.h"
#include "udev/Testbed.h"

namespace quillet {
namespace {

namespace fs = std::filesystem;

QStringList entries(const QComboBox& list) {
    QStringList names;
    for (int i = 0; i < list.count(); ++i) names << list.itemText(i);
    return names;
}

// Waits for the list to read `want`: a change is to show within a second.
bool shows(const QComboBox& list, const QStringList& want) {
    QElapsedTimer clock;
    clock.start();
    const bool ok = test::waitUntil([&] { return entries(list) == want; }, 1000);
    std::cout << "[the window's list followed in " << clock.elapsed()
              << " ms: " << entries(list).join(' ').toStdString() << "]\n";
    return ok;
}

// The file dialog gets `file` typed in.
class FileAnswer {
  public:
    explicit FileAnswer(QString file) : file_(std::move(file)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* name =
                dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!name) return;
            name->setText(file_);
            static_cast<QDialog*>(dialog)->accept();
        });
        timer_.start();
    }

  private:
    QString file_;
    QTimer timer_;
};

TEST(UdevWindow, FollowsAdaptersAndKeepsTheChoiceByItsSocket) {
    ASSERT_TRUE(test::underUmockdev()) << "run under umockdev-wrapper";
    test::application();
    test::Testbed bed;
    ASSERT_TRUE(bed.add(test::kSystemTtys));

    auto form = std::make_unique<app::TForm1>();  // the system's ports: udev's, in the sandbox
    form->show();
    QComboBox& list = *form->SviCOMovi;
    EXPECT_EQ(entries(list), QStringList{});

    const auto ftdi = test::ftdi("1-1.4.2", "ttyUSB2");
    ASSERT_TRUE(bed.plug(ftdi));
    ASSERT_TRUE(shows(list, {"ttyUSB2"}));
    const QString told = "USB 1-1.4.2, FTDI FT232R USB UART (0403:6001), serial number A10K3QZ1";
    EXPECT_EQ(list.itemData(0, Qt::ToolTipRole).toString(), told);
    EXPECT_EQ(list.itemData(0, Qt::AccessibleDescriptionRole).toString(), told);
    ASSERT_TRUE(bed.plug(test::cdcAcm("1-2", "ttyACM0")));
    ASSERT_TRUE(shows(list, {"ttyACM0", "ttyUSB2"}));
    list.setCurrentIndex(1);  // the user picks the FTDI adapter

    // Pulled out: it stays chosen, by its socket, shown as absent.
    bed.unplug(ftdi);
    ASSERT_TRUE(shows(list, {"ttyACM0", "usb:1-1.4.2"}));
    EXPECT_EQ(list.currentText(), "usb:1-1.4.2");
    EXPECT_TRUE(app::isAbsentPort(list, list.currentIndex()));

    // Another adapter takes its old name in another socket: not the choice.
    test::Pty stranger;
    auto other = test::cp210x("1-1.3", "ttyUSB2");
    other.node = false;
    fs::remove(bed.root() + "/dev/ttyUSB2");
    fs::create_symlink(stranger.path, bed.root() + "/dev/ttyUSB2");
    ASSERT_TRUE(bed.plug(other));
    ASSERT_TRUE(shows(list, {"ttyACM0", "ttyUSB2", "usb:1-1.4.2"}));
    EXPECT_EQ(list.currentText(), "usb:1-1.4.2");

    // Back in its socket as ttyUSB7: that is the choice again.
    ASSERT_TRUE(bed.plug(test::ftdi("1-1.4.2", "ttyUSB7")));
    ASSERT_TRUE(shows(list, {"ttyACM0", "ttyUSB2", "ttyUSB7"}));
    EXPECT_EQ(list.currentText(), "ttyUSB7");
    EXPECT_FALSE(app::isAbsentPort(list, list.currentIndex()));

    // The next start takes the port in that socket, whatever its name, and
    // an upload there is recorded with the port's name and its socket.
    form->close();
    form.reset();
    QTemporaryDir data;
    qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
    const auto bytes = sim::makeAppImage(4000);
    test::TempFile image(bytes);
    sim::Scenario scenario;
    scenario.image = bytes;
    scenario.powerOnDelayMs = 100;
    sim::PtySimulator device(std::move(scenario), bed.deviceFd("/dev/ttyUSB7"));
    device.start();
    form = std::make_unique<app::TForm1>();
    form->show();
    EXPECT_EQ(form->SviCOMovi->currentText(), "ttyUSB7");
    FileAnswer answer(QString::fromStdString(image.path()));
    bool ended = false;
    QObject::connect(form.get(), &app::TForm1::uploadEnded,
                     [&](const protocol::UploadResult&) { ended = true; });
    form->Button2->click();
    ASSERT_TRUE(test::waitUntil([&] { return ended; }, 60000))
        << form->Memo1->toPlainText().toStdString();
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("Finished."))
        << form->Memo1->toPlainText().toStdString();
    test::expectImageReceived(device, bytes);
    form->close();
    form.reset();
    const auto all =
        records::SqliteStore(data.filePath(QStringLiteral("quillet/records.sqlite")).toStdString())
            .find({});
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].json()["port"], "ttyUSB7");
    EXPECT_EQ(all[0].json()["location"], "1-1.4.2");
}

}  // namespace
}  // namespace quillet
