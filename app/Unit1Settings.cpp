// The window's stored settings: the chosen port and speed, the window's
// position and whether it was minimised, one section per window caption.
//
// "Top" and "Left" are the outer top left corner of the window's frame (title
// bar and border included) in physical screen pixels, as other programs and
// the window manager see it, both when saving and when restoring. Qt places
// windows in device-independent pixels; each screen keeps its top left
// corner in both, and within a screen one independent pixel is
// devicePixelRatio physical ones.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLockFile>
#include <QScreen>
#include <QStyle>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "app/PortChoice.h"
#include "app/Unit1.h"
#include "app/store/SettingsStore.h"
#include "records/Sha256.h"

namespace quillet::app {

namespace {

constexpr int kLastSpeed = 3;  // "4000000"
// How much of the title bar's width must be on a screen for a stored place
// to be used, in Qt's pixels (less when the window is narrower).
constexpr int kTitleBarGrip = 120;
// How far each next window of the same settings opens from the one before,
// at 96 dots per inch (about a title bar), and how many places the line has.
constexpr int kCascadeStep = 26;
constexpr int kPlacesInLine = 8;

// A screen's area in physical pixels, wide enough for any stored value.
struct NativeRect {
    int64_t left, top, right, bottom;  // right and bottom exclusive

    bool contains(int64_t x, int64_t y) const {
        return x >= left && x < right && y >= top && y < bottom;
    }
    bool intersects(const NativeRect& o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};

NativeRect toNative(const QRect& logical, const QScreen& screen) {
    const QPoint origin = screen.geometry().topLeft();
    const qreal ratio = screen.devicePixelRatio();
    const auto scale = [ratio](int64_t offset) { return std::llround(offset * ratio); };
    const int64_t left = origin.x() + scale(int64_t{logical.left()} - origin.x());
    const int64_t top = origin.y() + scale(int64_t{logical.top()} - origin.y());
    return {left, top, left + scale(logical.width()), top + scale(logical.height())};
}

int clampToInt(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, std::numeric_limits<int>::min(),
                                                std::numeric_limits<int>::max()));
}

// The screen whose physical area holds the point, else the primary one.
const QScreen* screenAtNative(int64_t x, int64_t y) {
    for (const QScreen* screen : QGuiApplication::screens())
        if (toNative(screen->geometry(), *screen).contains(x, y)) return screen;
    return QGuiApplication::primaryScreen();
}

// The lock of place `place` in the line of windows of one settings: in the
// user's runtime folder (else the temporary one), named after the settings.
QString placeLockPath(const std::string& settingsWhere, const QString& caption, int place) {
    const std::string key = settingsWhere + '\n' + caption.toStdString();
    const std::string hash = records::sha256Hex(std::vector<uint8_t>(key.begin(), key.end()));
    QString folder = QDir::tempPath();
#ifndef Q_OS_WIN
    if (const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        runtime.startsWith(QLatin1Char('/')) && QFileInfo(runtime).isDir())
        folder = runtime;
#endif
    return QDir(folder).filePath(QStringLiteral("quillet-window-%1-%2.lock")
                                     .arg(QString::fromStdString(hash.substr(0, 16)))
                                     .arg(place));
}

}  // namespace

bool platformKnowsWindowPlace() {
    return !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QPoint TForm1::framePositionForSettings() const {
    const QPoint corner = frameGeometry().topLeft();
    const QScreen* screen = QGuiApplication::screenAt(corner);
    if (!screen) screen = this->screen();
    if (!screen) return corner;
    const NativeRect native = toNative(QRect(corner, QSize(1, 1)), *screen);
    const QPoint physical(clampToInt(native.left), clampToInt(native.top));
    // At a fractional device pixel ratio not every screen pixel has a place
    // of its own in Qt's pixels, and Qt rounds the frame's corner from the
    // window's and the frame's sizes apart: a window that was not moved
    // would read back a pixel or two off. It keeps the corner it was given.
    const qreal ratio = screen->devicePixelRatio();
    if (restoredCorner_ && ratio != std::floor(ratio)) {
        const int slack = static_cast<int>(std::ceil(2 * ratio));
        if (std::abs(physical.x() - restoredCorner_->x()) <= slack &&
            std::abs(physical.y() - restoredCorner_->y()) <= slack)
            return *restoredCorner_;
    }
    return physical;
}

void TForm1::UpisiReg() {
    // Only a window minimised by the stored settings and never restored
    // counts as minimised: one the user minimised reopens normal. Where the
    // platform can tell neither the place nor the state, what was read is
    // stored back: a guess would move the window a little every run.
    const bool knows = platformKnowsWindowPlace();
    const bool minimized =
        minimizedFromSettings_ && (!knows || (windowState() & Qt::WindowMinimized));
    std::optional<int> top = stored_.top, left = stored_.left;
    // Still minimised as the settings left it: the system's idea of where it
    // would be is no place the user chose; the stored one stays.
    const bool untouched = minimizedFromSettings_ && (windowState() & Qt::WindowMinimized);
    // A window moved on by its place in line and left there keeps the place
    // it was given: the next first window opens where the first one was.
    if (knows && !untouched &&
        !(cascadeStep_ && restoredCorner_ && framePositionForSettings() == *restoredCorner_)) {
        const QPoint corner = framePositionForSettings();
        top = corner.y();
        left = corner.x();
    }
    const std::unique_ptr<store::SettingsStore> store = store::makeSettingsStore();
    if (!store->open(windowTitle().toStdString(), true)) return;  // nothing saved, no message
    store->writeString("Com port", SviCOMovi->currentText().toStdString());
    // A USB port is remembered by where it is plugged as well; a location
    // stored before is emptied when the port now chosen has none.
    const QString key = chosenPortKey(*SviCOMovi);
    if (key.startsWith(QStringLiteral("usb:")))
        store->writeString("Com port location", key.toStdString());
    else if (const auto before = store->readString("Com port location"); before && !before->empty())
        store->writeString("Com port location", {});
    store->writeInt("Baudrate", cbBaud->currentIndex());
    if (top) store->writeInt("Top", *top);
    if (left) store->writeInt("Left", *left);
    store->writeInt("Minimized", minimized ? 1 : 0);
    store->close();  // a file that cannot be written: nothing saved, no message
}

// A value that is absent, of another type or unreadable takes its default;
// the others still apply.
void TForm1::FormShow() {
    const std::unique_ptr<store::SettingsStore> store = store::makeSettingsStore();
    const bool opened = store->open(windowTitle().toStdString(), false);
    // Said once in the window too: the user would never learn why the
    // choices of today are gone tomorrow.
    if (const std::string why = store->notSaved(); !why.empty())
        showNote(QString::fromStdString(why));
    if (!opened) {
        selectPort({});
        cbBaud->setCurrentIndex(kLastSpeed);
        return;
    }
    const std::optional<std::string> port = store->readString("Com port");
    const std::optional<std::string> location = store->readString("Com port location");
    if (location && location->rfind("usb:", 0) == 0)
        keepChosenPort(*SviCOMovi, QString::fromStdString(*location));
    else
        selectPort(port ? QString::fromStdString(*port) : QString());

    const std::optional<int32_t> speed = store->readInt("Baudrate");
    cbBaud->setCurrentIndex(speed && *speed >= 0 && *speed < cbBaud->count() ? *speed : kLastSpeed);

    // The place first, then the state: both apply, a minimised window comes
    // back at its place when restored.
    stored_.left = store->readInt("Left");
    stored_.top = store->readInt("Top");
    if (platformKnowsWindowPlace() && (stored_.left || stored_.top)) {
        takePlaceInLine(store->where());
        moveToStored(stored_.left, stored_.top);
    }
    if (const std::optional<int32_t> minimized = store->readInt("Minimized")) {
        minimizedFromSettings_ = *minimized != 0;
        setWindowState(minimizedFromSettings_ ? (windowState() | Qt::WindowMinimized)
                                              : (windowState() & ~Qt::WindowMinimized));
    }
    store->close();
}

void TForm1::takePlaceInLine(const std::string& settingsWhere) {
    for (int place = 0; place < kPlacesInLine; ++place) {
        auto lock = std::make_unique<QLockFile>(placeLockPath(settingsWhere, windowTitle(), place));
        lock->setStaleLockTime(0);  // stale only when its window's process is gone
        if (!lock->tryLock(0)) continue;
        placeInLine_ = std::move(lock);
        const qreal ratio = screen() ? screen()->devicePixelRatio() : 1.0;
        cascadeStep_ =
            place * static_cast<int>(std::lround(kCascadeStep * logicalDpiX() / 96.0 * ratio));
        return;
    }
}

// A window further in line goes below and right of the stored place, else
// (off the screen there) above and left of it, else to the stored place.
bool TForm1::moveToStored(std::optional<int> left, std::optional<int> top) {
    if (!left && !top) return false;
    const QPoint current = framePositionForSettings();
    for (const int step : {cascadeStep_, -cascadeStep_, 0}) {
        const auto moved = [step](std::optional<int> at) {
            return at ? std::optional<int>(clampToInt(int64_t{*at} + step)) : at;
        };
        if (moveTo(moved(left).value_or(current.x()), moved(top).value_or(current.y())))
            return true;
        if (cascadeStep_ == 0) break;
    }
    return false;
}

// Runs while the window is being shown, before the system has it on the
// screen. The corner is handed to the window system as the frame's (QWindow's
// frame position): the window manager then puts the frame, whatever its
// size, there (on X11 the window's gravity says so), not the client area.
bool TForm1::moveTo(int64_t x, int64_t y) {
    const QScreen* screen = screenAtNative(x, y);
    if (!screen) return false;
    const qreal ratio = screen->devicePixelRatio();
    const QPoint origin = screen->geometry().topLeft();
    const auto toLogical = [ratio](int64_t native, int originAxis) {
        return clampToInt(originAxis + std::llround((native - originAxis) / ratio));
    };
    const QPoint to(toLogical(x, origin.x()), toLogical(y, origin.y()));

    // The title bar must be where the user can take it: wholly within a
    // screen's height and with a good part of its width on it. Otherwise (a
    // screen gone since, a corner left showing) the system places it.
    const QSize size = frameGeometry().size();
    const int64_t width = std::llround(size.width() * ratio);
    // The frame is not there yet: the title bar's height as the style has it.
    const int64_t titleHeight = std::max<int64_t>(
        1, std::llround(style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) * ratio));
    const int64_t grip = std::min<int64_t>(width, std::llround(kTitleBarGrip * ratio));
    const auto reachable = [&](const QScreen* s) {
        const NativeRect area = toNative(s->availableGeometry(), *s);
        const int64_t shown = std::min(area.right, x + width) - std::max(area.left, x);
        return y >= area.top && y + titleHeight <= area.bottom && shown >= grip;
    };
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (std::none_of(screens.begin(), screens.end(), reachable)) return false;

    // move() alone would place the client area there (the frame is not known
    // yet); the frame position afterwards makes the corner the frame's, and
    // with the widget already there nothing resets it when the window shows.
    move(to);
    if (QWindow* window = windowHandle()) window->setFramePosition(to);
    restoredCorner_ = QPoint(static_cast<int>(x), static_cast<int>(y));
    return true;
}

}  // namespace quillet::app
