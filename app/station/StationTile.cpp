/*
 * Draws one slot as a framed tile. display turns a SlotView into status, board, timing and meaning
 * texts, and into a Look that picks the background palette and a standard icon. It also sets the
 * accessible name and description. Labels are retouched only when their text changed, and setLook
 * returns early on an unchanged look, so display can run on every poll tick. Key and mouse events
 * emit opened, and focus changes swap the frame's width and shadow.
 */
#include "app/station/StationTile.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QStyle>
#include <cmath>

#include "app/station/ErrorWords.h"

namespace quillet::app::station {

namespace {

using Phase = quillet::station::SlotView::Phase;

// A font carries either a point size or a pixel size; pointSizeF is -1 for a pixel-sized font, so
// that case scales the pixel size instead.
QFont scaled(QFont font, double factor, bool bold) {
    if (font.pointSizeF() > 0) font.setPointSizeF(font.pointSizeF() * factor);
    else font.setPixelSize(int(font.pixelSize() * factor));
    font.setBold(bold);
    return font;
}

void setTextIfNew(QLabel* label, const QString& text) {
    if (label->text() != text) label->setText(text);
    // Empty text hides the label, so its grid row collapses instead of holding a blank line.
    label->setVisible(!text.isEmpty());
}

QString seconds(double s) {
    // Under ten seconds one decimal is kept, from ten on whole seconds: 4.26 gives "4.3" and 12.6
    // gives "13".
    return QString::number(s < 10 ? std::round(s * 10) / 10 : std::round(s));
}

}  // namespace

StationTile::StationTile(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::Box);
    setLineWidth(2);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    setMinimumWidth(220);
    name_ = new QLabel(this);
    name_->setFont(scaled(font(), 1.4, true));
    port_ = new QLabel(this);
    icon_ = new QLabel(this);
    status_ = new QLabel(this);
    status_->setFont(scaled(font(), 2.0, true));
    bar_ = new QProgressBar(this);
    bar_->setRange(0, 100);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(10);
    bar_->setFocusPolicy(Qt::NoFocus);
    board_ = new QLabel(this);
    timing_ = new QLabel(this);
    meaning_ = new QLabel(this);
    meaning_->setWordWrap(true);
    // Narrow tiles wrap rather than cut (a code cut off says nothing).
    status_->setWordWrap(true);
    board_->setWordWrap(true);
    for (QLabel* l : {name_, port_, icon_, status_, board_, timing_, meaning_})
        l->setTextInteractionFlags(Qt::NoTextInteraction);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setVerticalSpacing(2);
    grid->addWidget(name_, 0, 0, 1, 2);
    grid->addWidget(port_, 0, 2, Qt::AlignRight);
    grid->addWidget(icon_, 1, 0);
    grid->addWidget(status_, 1, 1, 1, 2);
    grid->addWidget(bar_, 2, 0, 1, 3);
    grid->addWidget(board_, 3, 0, 1, 3);
    grid->addWidget(timing_, 4, 0, 1, 3);
    grid->addWidget(meaning_, 5, 0, 1, 3);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(6, 1);
    bar_->hide();
    // This comes last because setLook sizes the icon from status_'s font metrics, so the labels
    // and the enlarged font must already exist.
    setLook(Look::Idle);
}

void StationTile::setLook(Look look) {
    // lookSet_ makes the first call always apply, even for Idle, which is also look_'s initial
    // value.
    if (lookSet_ && look == look_) return;
    look_ = look;
    lookSet_ = true;
    QColor back;
    QStyle::StandardPixmap icon = QStyle::SP_MediaPause;
    switch (look) {
        case Look::Idle:
            back = QColor(0xf0, 0xf0, 0xf0);
            icon = QStyle::SP_MediaPause;
            break;
        case Look::Busy:
            back = QColor(0xe3, 0xee, 0xfa);
            icon = QStyle::SP_ArrowRight;
            break;
        case Look::Pass:
            back = QColor(0xd4, 0xf4, 0xd4);
            icon = QStyle::SP_DialogApplyButton;
            break;
        case Look::Fail:
            back = QColor(0xff, 0xd6, 0xd6);
            icon = QStyle::SP_MessageBoxCritical;
            break;
        case Look::Away:
            back = QColor(0xff, 0xf2, 0xc8);
            icon = QStyle::SP_MessageBoxWarning;
            break;
    }
    QPalette colours = palette();
    colours.setColor(QPalette::Window, back);
    colours.setColor(QPalette::WindowText, Qt::black);
    setPalette(colours);
    // The icon is square and as tall as one line of the enlarged status font.
    const int side = status_->fontMetrics().height();
    icon_->setPixmap(style()->standardIcon(icon, nullptr, this).pixmap(side, side));
}

void StationTile::display(const quillet::station::SlotView& v, bool armed) {
    setTextIfNew(name_, QString::fromStdString(v.name));
    setTextIfNew(port_, QString::fromStdString(v.port));
    QString status, board, timing, meaning;
    // Busy stays for the phases that set no other look: Connecting, Sending and Finishing.
    Look look = Look::Busy;
    if (v.serialNumber)
        board = tr("Serial %1").arg(*v.serialNumber);
    const auto app = [](const std::optional<std::string>& s) {
        // fromLatin1 maps each byte to one character. A missing side shows "?", so an unknown old
        // application with a known new one X reads "? → X".
        return s ? QString::fromLatin1(s->c_str()) : QStringLiteral("?");
    };
    if (v.oldApplication || v.newApplication)
        board += (board.isEmpty() ? QString() : QStringLiteral("   ")) +
                 tr("%1 \u2192 %2").arg(app(v.oldApplication), app(v.newApplication));
    switch (v.phase) {
        case Phase::Waiting:
            status = armed ? tr("Waiting for a board") : tr("Not started");
            look = Look::Idle;
            // A waiting slot clears the board line so the previous board's serial and applications
            // do not linger.
            board.clear();
            break;
        case Phase::Connecting:
            status = tr("Connecting");
            break;
        case Phase::Sending:
            status = tr("Sending %1 %").arg(v.percent);
            if (v.etaSeconds) timing = tr("about %1 s left").arg(seconds(*v.etaSeconds));
            break;
        case Phase::Finishing:
            status = v.bootImage ? tr("Finishing (new bootloader)") : tr("Finishing");
            break;
        case Phase::Finished:
            status = tr("PASS");
            look = Look::Pass;
            break;
        case Phase::Failed:
            status = tr("FAIL  code %1").arg(v.code);
            meaning = explainCode(v.code, v.bootImage, protocol::FrontEnd::Station);
            // For a cut or cancelled upload the reason comes first, followed by explainCode's
            // meaning when it gave one.
            if (v.result == "cut" || v.result == "cancelled")
                meaning = tr("The upload was %1.").arg(QString::fromStdString(v.result)) +
                          (meaning.isEmpty() ? QString() : QStringLiteral(" ") + meaning);
            look = Look::Fail;
            break;
        case Phase::Skipped:
            status = tr("SKIPPED");
            meaning = tr("Already done with this image: left alone. Take the next board.");
            look = Look::Pass;
            break;
        case Phase::PortGone:
            status = tr("PORT GONE");
            meaning = tr("Plug the port in again: the slot takes it back by itself.");
            look = Look::Away;
            break;
        case Phase::Stopped:
            status = tr("Stopped");
            // A stopped slot keeps the look of how it ended: "finished" passes, no result or
            // "skipped" is idle, and any other result fails.
            look = v.result == "finished" ? Look::Pass
                   : v.result.empty() || v.result == "skipped" ? Look::Idle
                                                               : Look::Fail;
            break;
    }
    const bool underWay = v.phase == Phase::Connecting || v.phase == Phase::Sending ||
                          v.phase == Phase::Finishing;
    // Under way, the whole elapsed seconds come first and then the ETA: 37.8 s elapsed with 4.26 s
    // left reads "37 s, about 4.3 s left".
    if (underWay)
        timing = tr("%1 s").arg(std::floor(v.elapsed)) +
                 (timing.isEmpty() ? QString() : QStringLiteral(", ") + timing);
    else if (v.phase == Phase::Finished || v.phase == Phase::Failed)
        timing = tr("took %1 s").arg(seconds(v.elapsed));
    // Per-slot counts appear only once the slot has seen a board.
    if (v.boards > 0)
        timing += (timing.isEmpty() ? QString() : QStringLiteral("   ")) +
                  tr("%1 passed, %2 failed").arg(v.passed).arg(v.failed);
    setTextIfNew(status_, status);
    setTextIfNew(board_, board);
    setTextIfNew(timing_, timing);
    setTextIfNew(meaning_, meaning);
    const bool sending = v.phase == Phase::Sending || v.phase == Phase::Finishing;
    // The bar shows only while sending or finishing. Its visibility and value are set only on
    // change, so an unchanged tick causes no repaint.
    if (bar_->isVisible() != sending) bar_->setVisible(sending);
    if (sending && bar_->value() != v.percent) bar_->setValue(v.percent);
    setLook(look);

    if (accessibleName() != name_->text()) setAccessibleName(name_->text());
    // The description starts with the status, then adds port, board, timing and meaning, skipping
    // empty ones and joining with "; ", for example "PASS; ttyS1; took 12 s". The name goes in the
    // accessible name instead.
    QStringList parts{status};
    for (const QString& s : {port_->text(), board, timing, meaning})
        if (!s.isEmpty()) parts << s;
    const QString description = parts.join(QStringLiteral("; "));
    if (accessibleDescription() != description) setAccessibleDescription(description);
}

void StationTile::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            Q_EMIT opened();
            return;
        default:
            QFrame::keyPressEvent(event);
    }
}

void StationTile::mouseReleaseEvent(QMouseEvent* event) {
    // The release counts as a click only inside the tile, so pressing and then dragging out
    // cancels it. Focus is taken first so the focus frame shows on the tile that opened.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        setFocus(Qt::MouseFocusReason);
        Q_EMIT opened();
        return;
    }
    QFrame::mouseReleaseEvent(event);
}

void StationTile::setFocusFrame(bool on) {
    // Focus is shown by a thicker, sunken frame rather than by colour, so it stays visible on
    // every Look's background.
    setLineWidth(on ? 4 : 2);
    setFrameShadow(on ? QFrame::Sunken : QFrame::Plain);
}

void StationTile::focusInEvent(QFocusEvent* event) {
    setFocusFrame(true);
    QFrame::focusInEvent(event);
}

void StationTile::focusOutEvent(QFocusEvent* event) {
    setFocusFrame(false);
    QFrame::focusOutEvent(event);
}

}  // namespace quillet::app::station
