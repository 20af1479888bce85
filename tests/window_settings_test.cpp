// The window's stored settings: what a shown window takes from them, what it
// stores at closing and at the start of an upload, over window lifetimes.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/Unit1.h"
#include "app/store/FileSettingsStore.h"
#include "serial/PortPath.h"
#include "support/Pty.h"
#include "support/WindowTestSupport.h"

namespace quillet::app {
namespace {

namespace fs = std::filesystem;
using Value = std::variant<std::string, int>;
using Values = std::map<std::string, Value>;

class SettingsTest : public ::testing::Test {
  protected:
    QApplication& app = test::application();

    SettingsTest() { qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path())); }
    ~SettingsTest() override {
        for (const auto& [name, pty] : ptys) fs::remove(fs::path(serial::portFolder()) / name);
    }

    void publish(const std::vector<std::string>& names) {
        for (const std::string& name : names) {
            auto pty = std::make_unique<test::Pty>();
            ASSERT_FALSE(pty->path.empty());
            fs::create_symlink(pty->path, fs::path(serial::portFolder()) / name);
            ptys[name] = std::move(pty);
            order.push_back(name);
        }
    }

    std::string settingsPath() const {
        return config.filePath("quillet/settings.ini").toStdString();
    }

    void store(const Values& values) {
        store::FileSettingsStore file(settingsPath());
        ASSERT_TRUE(file.open(kCaption, true));
        for (const auto& [name, value] : values) {
            if (const auto* text = std::get_if<std::string>(&value))
                file.writeString(name, *text);
            else
                file.writeInt(name, std::get<int>(value));
        }
        ASSERT_TRUE(file.close());
    }

    Values stored() const {
        store::FileSettingsStore file(settingsPath());
        Values values;
        if (!file.open(kCaption, false)) return values;
        if (auto port = file.readString("Com port")) values["Com port"] = *port;
        for (const char* name : {"Baudrate", "Top", "Left", "Minimized"})
            if (auto number = file.readInt(name)) values[name] = *number;
        file.close();
        return values;
    }

    // A shown window that lists the published ports that are still there, in
    // the order they were published, and follows no changes (it watches an
    // empty folder of its own).
    std::unique_ptr<TForm1> window() {
        PortSource ports;
        ports.list = [this] {
            std::vector<std::string> names;
            for (const std::string& name : order)
                if (fs::is_symlink(fs::path(serial::portFolder()) / name)) names.push_back(name);
            return names;
        };
        ports.watched = {quiet.path().toStdString()};
        auto form = std::make_unique<TForm1>(nullptr, std::move(ports));
        form->show();
        return form;
    }

    QTemporaryDir config;
    QTemporaryDir quiet;
    std::map<std::string, std::unique_ptr<test::Pty>> ptys;
    std::vector<std::string> order;  // as published
};

struct ShowCase {
    const char* name;
    std::optional<Values> stored;  // nothing: no settings at all
    std::vector<std::string> ports;
    const char* port;
    const char* speed;
    bool minimized;
    std::optional<QPoint> position;
};

void PrintTo(const ShowCase& c, std::ostream* os) {
    *os << c.name;
}

class ShownWindow : public SettingsTest, public ::testing::WithParamInterface<ShowCase> {};

TEST_P(ShownWindow, TakesTheStoredSettings) {
    const ShowCase& c = GetParam();
    publish(c.ports);
    if (c.stored) store(*c.stored);

    const std::unique_ptr<TForm1> form = window();

    EXPECT_EQ(form->SviCOMovi->currentText(), c.port);
    EXPECT_EQ(form->cbBaud->currentText(), c.speed);
    EXPECT_EQ(form->isMinimized(), c.minimized);
    if (c.position) {
        EXPECT_EQ(form->pos(), *c.position);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Window, ShownWindow,
    ::testing::Values(
        ShowCase{"FirstRun", std::nullopt, {"COM3"}, "COM3", "4000000", false, {}},
        ShowCase{"EmptySection", Values{}, {"COM3"}, "COM3", "4000000", false, {}},
        ShowCase{"Speed0", Values{{"Baudrate", 0}}, {"COM3"}, "COM3", "115200", false, {}},
        ShowCase{"Speed2", Values{{"Baudrate", 2}}, {"COM3"}, "COM3", "921600", false, {}},
        ShowCase{"SpeedOutside", Values{{"Baudrate", 7}}, {"COM3"}, "COM3", "4000000", false, {}},
        ShowCase{"SpeedNone", Values{{"Baudrate", -1}}, {"COM3"}, "COM3", "4000000", false, {}},
        ShowCase{"PortGone", Values{{"Com port", "COM9"}}, {"COM3"}, "COM3", "4000000", false, {}},
        ShowCase{"PortInOtherCase",
                 Values{{"Com port", "com4"}},
                 {"COM3", "COM4"},
                 "COM4",
                 "4000000",
                 false,
                 {}},
        ShowCase{"Minimized5", Values{{"Minimized", 5}}, {"COM3"}, "COM3", "4000000", true, {}},
        ShowCase{"Minimized0", Values{{"Minimized", 0}}, {"COM3"}, "COM3", "4000000", false, {}},
        ShowCase{"Position",
                 Values{{"Left", 140}, {"Top", 120}},
                 {"COM3"},
                 "COM3",
                 "4000000",
                 false,
                 QPoint(140, 120)},
        ShowCase{"SpeedAsTextOthersStillApply",
                 Values{{"Com port", "COM4"}, {"Baudrate", "fast"}, {"Minimized", 1}, {"Left", 60}},
                 {"COM3", "COM4"},
                 "COM4",
                 "4000000",
                 true,
                 std::nullopt},
        ShowCase{"NoPorts", Values{{"Com port", "COM3"}}, {}, "", "4000000", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A section of another caption does not count; a position off every screen
// (a screen gone since) is left to the system.
TEST_F(SettingsTest, OnlyTheWindowsOwnSectionCountsAndLostScreensAreLeftToTheSystem) {
    publish({"COM3", "COM4"});
    {
        store::FileSettingsStore file(settingsPath());
        ASSERT_TRUE(file.open("Another window", true));
        file.writeString("Com port", "COM4");
        file.writeInt("Baudrate", 0);
        ASSERT_TRUE(file.close());
    }
    {
        const auto form = window();
        EXPECT_EQ(form->SviCOMovi->currentIndex(), 0);
        EXPECT_EQ(form->cbBaud->currentText(), "4000000");
    }
    store({{"Left", -30000}, {"Top", -30000}});
    const auto form = window();
    EXPECT_NE(form->pos(), QPoint(-30000, -30000));
    EXPECT_TRUE(form->screen()->availableGeometry().intersects(form->frameGeometry()));
}

TEST_F(SettingsTest, ChoicesAndPositionLiveOnInTheNextWindow) {
    publish({"COM3", "COM4"});
    {
        const auto form = window();
        form->SviCOMovi->setCurrentIndex(form->SviCOMovi->findText("COM4"));
        form->cbBaud->setCurrentIndex(1);
        form->move(150, 90);
        ASSERT_TRUE(form->close());
    }
    EXPECT_EQ(
        stored(),
        (Values{
            {"Com port", "COM4"}, {"Baudrate", 1}, {"Top", 90}, {"Left", 150}, {"Minimized", 0}}));

    const auto form = window();
    EXPECT_EQ(form->SviCOMovi->currentText(), "COM4");
    EXPECT_EQ(form->cbBaud->currentText(), "256000");
    EXPECT_EQ(form->pos(), QPoint(150, 90));
    EXPECT_FALSE(form->isMinimized());
}

// Minimised is stored only for a window that opened minimised and was never
// restored; one the user minimised opens normal next time.
TEST_F(SettingsTest, MinimizedIsStoredOnlyWhenOpenedSoAndNeverRestored) {
    publish({"COM3"});
    struct Case {
        const char* name;
        int storedBefore;
        std::function<void(TForm1&)> user;
        int storedAfter;
    };
    const Case cases[] = {
        {"OpenedMinimized", 1, [](TForm1&) {}, 1},
        {"OpenedMinimizedThenRestored", 1, [](TForm1& f) { f.showNormal(); }, 0},
        {"RestoredAndMinimizedAgain", 1,
         [](TForm1& f) {
             f.showNormal();
             f.showMinimized();
         },
         0},
        {"MinimizedByTheUser", 0, [](TForm1& f) { f.showMinimized(); }, 0},
    };
    for (const Case& c : cases) {
        store({{"Minimized", c.storedBefore}});
        const auto form = window();
        c.user(*form);
        ASSERT_TRUE(form->close());
        EXPECT_EQ(stored().at("Minimized"), Value(c.storedAfter)) << c.name;
    }
}

// An upload stores the choice before it opens the port: here a port that has
// gone, so the upload ends at once with error 100 and nothing is opened.
TEST_F(SettingsTest, UploadStoresTheChoiceFirst) {
    publish({"COM3", "COM8"});
    const auto form = window();
    form->SviCOMovi->setCurrentIndex(form->SviCOMovi->findText("COM8"));
    form->cbBaud->setCurrentIndex(2);
    form->move(70, 80);
    fs::remove(fs::path(serial::portFolder()) / "COM8");
    ASSERT_FALSE(fs::exists(serial::devicePath("COM8")));
    ASSERT_EQ(form->SviCOMovi->currentText(), "COM8");  // the list has not followed

    int ended = 0;
    QObject::connect(form.get(), &TForm1::uploadEnded, [&] { ++ended; });
    form->Button2->click();
    EXPECT_EQ(
        stored(),
        (Values{
            {"Com port", "COM8"}, {"Baudrate", 2}, {"Top", 80}, {"Left", 70}, {"Minimized", 0}}));
    ASSERT_TRUE(test::waitUntil([&] { return ended == 1; }, 10000));
    EXPECT_TRUE(form->Memo1->toPlainText().endsWith("Error:100"));
}

// A line that is no setting keeps anything from being saved: the window says
// so in its note, naming the file, as long as the line is there.
TEST_F(SettingsTest, UnparsableLineIsSaidInTheWindow) {
    publish({"COM3"});
    store({{"Baudrate", 1}});
    const auto noteText = [](const TForm1& form) {
        return form.ErrorNote->isVisible()
                   ? form.findChild<QLabel*>(QStringLiteral("ErrorNoteText"))->text()
                   : QString();
    };
    EXPECT_EQ(noteText(*window()), QString());

    QFile file(QString::fromStdString(settingsPath()));
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("this line is not a setting\n");
    file.close();
    for (int run = 0; run < 2; ++run) {
        const auto form = window();
        EXPECT_EQ(form->cbBaud->currentText(), "256000");  // what can be read is used
        EXPECT_TRUE(noteText(*form).startsWith(QString::fromStdString(settingsPath()) +
                                               " has a line that is not a setting"))
            << noteText(*form).toStdString();
    }
}

// Settings that cannot be read give the defaults; settings that cannot be
// written are left as they are, without a message.
TEST_F(SettingsTest, UnreadableAndUnwritableSettingsAreIgnoredQuietly) {
    publish({"COM3", "COM4"});
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(settingsPath())));  // a folder, not a file
    const auto form = window();
    EXPECT_EQ(form->SviCOMovi->currentIndex(), 0);
    EXPECT_EQ(form->cbBaud->currentText(), "4000000");

    form->SviCOMovi->setCurrentIndex(1);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(fs::is_directory(settingsPath()));
    EXPECT_EQ(QDir(config.filePath("quillet"))
                  .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
              QStringList{"settings.ini"});
}

}  // namespace
}  // namespace quillet::app
