// The window's stored settings: the chosen port and speed, the window's
// position and whether it was minimised, one section per window caption.
#include <QGuiApplication>
#include <QScreen>

#include "app/Unit1.h"
#include "app/store/SettingsStore.h"

namespace quillet::app {

namespace {

constexpr int kLastSpeed = 3;  // "4000000"

}  // namespace

void TForm1::UpisiReg() {
    // Only a window minimised by the stored settings and never restored
    // counts as minimised: one the user minimised reopens normal.
    const bool minimized = (windowState() & Qt::WindowMinimized) && minimizedFromSettings_;
    const std::unique_ptr<store::SettingsStore> store = store::makeSettingsStore();
    if (!store->open(windowTitle().toStdString(), true)) return;  // nothing saved, no message
    store->writeString("Com port", SviCOMovi->currentText().toStdString());
    store->writeInt("Baudrate", cbBaud->currentIndex());
    // pos() is the frame's top left, as move() takes it: no drift from run to run.
    store->writeInt("Top", pos().y());
    store->writeInt("Left", pos().x());
    store->writeInt("Minimized", minimized ? 1 : 0);
    store->close();  // a file that cannot be written: nothing saved, no message
}

// A value that is absent, of another type or unreadable takes its default;
// the others still apply.
void TForm1::FormShow() {
    const std::unique_ptr<store::SettingsStore> store = store::makeSettingsStore();
    if (!store->open(windowTitle().toStdString(), false)) {
        selectPort({});
        cbBaud->setCurrentIndex(kLastSpeed);
        return;
    }
    const std::optional<std::string> port = store->readString("Com port");
    selectPort(port ? QString::fromStdString(*port) : QString());

    const std::optional<int32_t> speed = store->readInt("Baudrate");
    cbBaud->setCurrentIndex(speed && *speed >= 0 && *speed < cbBaud->count() ? *speed : kLastSpeed);

    if (const std::optional<int32_t> minimized = store->readInt("Minimized")) {
        minimizedFromSettings_ = *minimized != 0;
        setWindowState(minimizedFromSettings_ ? (windowState() | Qt::WindowMinimized)
                                              : (windowState() & ~Qt::WindowMinimized));
    }
    moveToStored(store->readInt("Left"), store->readInt("Top"));
    store->close();
}

void TForm1::moveToStored(std::optional<int> left, std::optional<int> top) {
    if (!left && !top) return;
    const QPoint to(left.value_or(pos().x()), top.value_or(pos().y()));
    const QRect placed(to, frameGeometry().size());
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->availableGeometry().intersects(placed)) {
            move(to);
            return;
        }
    }
    // Wholly off every screen (a screen gone since): the system places it.
}

}  // namespace quillet::app
