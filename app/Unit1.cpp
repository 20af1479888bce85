#include "app/Unit1.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QLockFile>
#include <QMimeData>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolButton>
#include <QToolTip>
#include <algorithm>
#include <utility>

#include "app/Accessible.h"
#include "app/DialogActivation.h"
#include "app/DialogFolders.h"
#include "app/DialogPopups.h"
#include "app/ElidedComboBox.h"
#include "app/LogMenu.h"
#include "app/PortChoice.h"
#include "app/PortMonitor.h"
#include "app/UploadRecords.h"
#include "app/UploadWorker.h"
#include "app/station/ErrorWords.h"
#include "app/store/SettingsStore.h"
#include "protocol/PortOpenText.h"
#include "protocol/UploadError.h"
#include "records/Sha256.h"

namespace quillet::app {

namespace {

// Client area and controls at 96 dots per inch.
constexpr int kClientWidth = 380;
constexpr int kClientHeight = 270;
constexpr QRect kMemo1(8, 8, 364, 193);
constexpr QRect kGauge1(8, 207, 364, 25);
constexpr QRect kSviCOMovi(312, 238, 60, 21);
constexpr QRect kCbBaud(240, 238, 66, 21);
constexpr QRect kButton2(8, 238, 75, 25);

QFont windowFont() {
    const QString family = QFontDatabase::families().contains(QStringLiteral("Tahoma"))
                               ? QStringLiteral("Tahoma")
                               : QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    QFont font(family);
    font.setPointSize(8);
    return font;
}

#ifdef Q_OS_WIN
// USB adapters get high numbers over the years: three digits must fit.
constexpr const char* kUsualPortName = "COM256";
#else
constexpr const char* kUsualPortName = "ttyUSB10";
#endif

// The width a drop-down list needs to show `text` whole, as its size hint
// would reckon it.
int listWidthFor(const QComboBox& list, const QString& text) {
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.editable = false;
    option.frame = true;
    const QSize content(list.fontMetrics().horizontalAdvance(text), list.fontMetrics().height());
    return list.style()->sizeFromContents(QStyle::CT_ComboBox, &option, content, &list).width();
}

// Why the port could not be opened, in the command line's words (in the
// user's language), with the window's next step.
QString openFailureReason(const protocol::UploadResult& result, const QString& port) {
    QString reason = station::translated(
        protocol::explainOpenFailure(result.openFailure, port.toStdString()));
    if (result.openFailure == serial::OpenFailure::NoSuchPort)
        reason += QLatin1Char(' ') + TForm1::tr("Pick one from the list.");
    else if (result.openFailure == serial::OpenFailure::NoPermission)
        reason += QLatin1Char(' ') + TForm1::tr("On Linux add yourself to the dialout group.");
    return reason;
}

// The settings' neighbour that keeps the images chosen last.
constexpr const char* kRecentSection = "Recent images";
constexpr int kRecentCount = 5;

qint64 steadyMs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer started;
        started.start();
        return started;
    }();
    return clock.elapsed();
}

// Windows users get the system's own file dialogs; elsewhere Qt's, alike on every desktop.
#ifdef Q_OS_WIN
constexpr bool kNativeDialogs = true;
#else
constexpr bool kNativeDialogs = false;
#endif

}  // namespace

void setUpScaling() {
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::RoundPreferFloor);
}

// Fixed size, single border: on Windows the hint drops the resizing frame
// (WS_THICKFRAME) that a fixed size alone leaves draggable.
TForm1::TForm1(QWidget* parent, PortSource ports)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      Memo1(new QPlainTextEdit(this)),
      ErrorNote(new QFrame(Memo1)),
      OpenDialog1(new QFileDialog(this)),
      Gauge1(new Gauge(this)),
      SviCOMovi(new ElidedComboBox(this)),
      cbBaud(new ElidedComboBox(this)),
      Button2(new QPushButton(QStringLiteral("Upload SW"), this)),
      ports_(std::move(ports)),
      worker_(std::make_unique<UploadWorker>(this, *this)) {
    setObjectName(QStringLiteral("Form1"));
    Memo1->setObjectName(QStringLiteral("Memo1"));
    ErrorNote->setObjectName(QStringLiteral("ErrorNote"));
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    Gauge1->setObjectName(QStringLiteral("Gauge1"));
    SviCOMovi->setObjectName(QStringLiteral("SviCOMovi"));
    cbBaud->setObjectName(QStringLiteral("cbBaud"));
    Button2->setObjectName(QStringLiteral("Button2"));

    setWindowTitle(QString::fromLatin1(kCaption));
    setFont(windowFont());

    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo1->setTabChangesFocus(true);  // a keyboard user can leave the log
    Memo1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Memo1, &QWidget::customContextMenuRequested, this, &TForm1::showLogMenu);
    // The Menu key opens it by itself; Shift+F10 is its other usual key.
    auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), Memo1);
    menuKey->setContext(Qt::WidgetShortcut);
    connect(menuKey, &QShortcut::activated, this,
            [this] { showLogMenu(Memo1->cursorRect().bottomLeft()); });

    // Names for assistive technology (the gauge tells its value itself). A
    // list's name on Linux is its entry; what it is for comes from a label
    // naming it, which the layout has no room to show.
    installAccessibility();
    Memo1->setAccessibleName(tr("Log"));
    Gauge1->setAccessibleName(tr("Progress"));
    for (auto [list, name] : {std::pair{SviCOMovi, tr("Serial port")},
                              std::pair{cbBaud, tr("Speed (baud)")}}) {
        list->setAccessibleName(name);
        auto* label = new QLabel(name, this);
        label->setBuddy(list);
        label->hide();
    }

    setUpErrorNote();

    OpenDialog1->setOption(QFileDialog::DontUseNativeDialog, !kNativeDialogs);
    OpenDialog1->setOption(QFileDialog::HideNameFilterDetails);
    OpenDialog1->setWindowTitle(QStringLiteral("Select Update File"));
    OpenDialog1->setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1->setFileMode(QFileDialog::AnyFile);  // a missing file is refused by the upload
    // "*.*" means every file, as it does on Windows.
    OpenDialog1->setNameFilters({QStringLiteral("*.cry (*.cry)"), QStringLiteral("*.* (*)")});
    OpenDialog1->setDefaultSuffix(QStringLiteral("cry"));
    OpenDialog1->setSizeGripEnabled(true);

    cbBaud->addItems({QStringLiteral("115200"), QStringLiteral("256000"), QStringLiteral("921600"),
                      QStringLiteral("4000000")});
    cbBaud->setCurrentIndex(3);

    // Picking another port lets go of a chosen port that is absent.
    connect(SviCOMovi, &QComboBox::activated, this,
            [this] { dropUnchosenAbsentPorts(*SviCOMovi); });

    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    // A focused button takes Enter as well as Space.
    Button2->setAutoDefault(true);

    // The note's close button, when shown, comes right after the log.
    setTabOrder(Memo1, ErrorNote->findChild<QToolButton*>());
    setTabOrder(ErrorNote->findChild<QToolButton*>(), SviCOMovi);
    setTabOrder(SviCOMovi, cbBaud);
    setTabOrder(cbBaud, Button2);

    layOut();
    placeErrorNote();
    FormCreate();
    // F1: what to do, what the codes mean, where the records are.
    auto* help = new QShortcut(QKeySequence::HelpContents, this);
    connect(help, &QShortcut::activated, this, [this] {
        showHelp(this, QString::fromStdString(UploadRecords::whereKept()));
    });

    // A .cry file dropped onto the window is uploaded (the log itself takes
    // no drops: it is read-only).
    setAcceptDrops(true);
    Memo1->setAcceptDrops(false);
    Memo1->viewport()->setAcceptDrops(false);
    loadRecentImages();

    // The keyboard starts on "Upload SW" (its focus frame shown once the
    // window is first active).
    Button2->setFocus();
}

TForm1::~TForm1() {
    // The monitor's thread must be gone before the window and the application.
    monitor_->stop();
}

// Black on the pale yellow of notes (about 19:1), whatever the style's
// tooltip colours are; a child of the log, so it goes where the window goes.
void TForm1::setUpErrorNote() {
    ErrorNote->setFrameShape(QFrame::Box);
    QPalette colours = ErrorNote->palette();
    colours.setColor(QPalette::Window, QColor(0xff, 0xff, 0xe1));
    colours.setColor(QPalette::WindowText, Qt::black);
    colours.setColor(QPalette::ButtonText, Qt::black);
    ErrorNote->setPalette(colours);
    ErrorNote->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(ErrorNote);
    row->setContentsMargins(4, 2, 2, 2);
    row->setSpacing(2);
    errorNoteText_ = new QLabel(ErrorNote);
    errorNoteText_->setObjectName(QStringLiteral("ErrorNoteText"));
    errorNoteText_->setWordWrap(true);
    errorNoteText_->setTextFormat(Qt::PlainText);
    errorNoteText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    errorNoteText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    row->addWidget(errorNoteText_, 1);
    auto* hide = new QToolButton(ErrorNote);
    hide->setObjectName(QStringLiteral("ErrorNoteClose"));
    hide->setText(QStringLiteral("\u00d7"));
    hide->setAutoRaise(true);
    hide->setToolTip(tr("Hide (the log's menu still explains the error)"));
    hide->setAccessibleName(tr("Hide the explanation"));
    row->addWidget(hide, 0, Qt::AlignTop);
    connect(hide, &QToolButton::clicked, ErrorNote, &QWidget::hide);
    ErrorNote->setAccessibleName(tr("Error explanation"));
    // The note lies over the log: the log's menu opens on it as well.
    for (QWidget* part : {static_cast<QWidget*>(ErrorNote), static_cast<QWidget*>(errorNoteText_)}) {
        part->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(part, &QWidget::customContextMenuRequested, this, [this, part](const QPoint& at) {
            showLogMenu(Memo1->viewport()->mapFromGlobal(part->mapToGlobal(at)));
        });
    }
    ErrorNote->hide();
}

// Over the top of the log's text area, as high as the text needs, at most
// two thirds of the log: the last lines (the error line) stay in sight.
void TForm1::placeErrorNote() {
    const QRect area = Memo1->viewport()->geometry();
    const int wanted = ErrorNote->heightForWidth(area.width());
    const int height = std::min(wanted > 0 ? wanted : ErrorNote->sizeHint().height(),
                                area.height() * 2 / 3);
    ErrorNote->setGeometry(area.left(), area.top(), area.width(), height);
}

void TForm1::layOut() {
    const qreal scale = logicalDpiX() / 96.0;
    const auto scaled = [scale](const QRect& r) {
        return QRect(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale),
                     qRound(r.height() * scale));
    };
    setFixedSize(qRound(kClientWidth * scale), qRound(kClientHeight * scale));
    Memo1->setGeometry(scaled(kMemo1));
    Gauge1->setGeometry(scaled(kGauge1));
    Button2->setGeometry(scaled(kButton2));

    // The lists' places depend on the font and the scale only, never on the
    // entries: the port list keeps its right edge on the margin and is as wide
    // as a usual port name needs; the speed list, as wide as its entries need,
    // keeps the designed gap to its left. Longer names are elided.
    const QRect designedPorts = scaled(kSviCOMovi);
    const QRect designedSpeeds = scaled(kCbBaud);
    const int gap = designedPorts.left() - designedSpeeds.right() - 1;
    const int leftmost = scaled(kButton2).right() + 1 + gap;  // never over the button
    const int speedsWidth =
        std::max(designedSpeeds.width(), listWidthFor(*cbBaud, QStringLiteral("4000000")));
    const int portsWidth = std::clamp(
        listWidthFor(*SviCOMovi, QString::fromLatin1(kUsualPortName)), designedPorts.width(),
        std::max(designedPorts.width(), designedPorts.right() + 1 - leftmost - speedsWidth - gap));
    QRect ports = designedPorts;
    ports.setLeft(ports.right() + 1 - portsWidth);
    QRect speeds = designedSpeeds;
    speeds.moveRight(std::min(designedSpeeds.right(), ports.left() - 1 - gap));
    speeds.setLeft(speeds.right() + 1 - speedsWidth);
    SviCOMovi->setGeometry(ports);
    cbBaud->setGeometry(speeds);
}

void TForm1::FormCreate() {
    monitor_ = std::make_unique<PortMonitor>(
        this, [this] { portsChanged(); }, ports_.watched, ports_.handedOver);
    monitor_->start();
    // Also where the window outlives the event loop.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { monitor_->stop(); });
    refreshCOM();
    if (SviCOMovi->count() > 0) SviCOMovi->setCurrentIndex(0);
}

// The window's thread is free during an upload (it runs on a worker), so the
// list is rebuilt at once; the upload keeps the port it opened. A chosen port
// that is gone stays chosen, shown as absent, until it is back or the user
// picks another: an adapter re-plugged must not turn the next upload to
// another device.
void TForm1::portsChanged() {
    const QString chosen = chosenPortKey(*SviCOMovi);
    refreshCOM();
    keepChosenPort(*SviCOMovi, chosen);
}

void TForm1::selectPort(const QString& text) {
    // MatchFixedString: the whole entry, letter case ignored.
    const int found = SviCOMovi->findText(text, Qt::MatchFixedString);
    SviCOMovi->setCurrentIndex(found >= 0 ? found : (SviCOMovi->count() > 0 ? 0 : -1));
}

// The window is closing for good.
void TForm1::FormClose() {
    UpisiReg();
}

int TForm1::refreshCOM() {
    if (ports_.list)
        fillPorts(*SviCOMovi, naturalOrder(ports_.list()));
    else
        fillPorts(*SviCOMovi, ports_.facts());
    return SviCOMovi->count();
}

void TForm1::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!shown_) {
        shown_ = true;
        FormShow();
    }
}

void TForm1::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !activatedOnce_) {
        activatedOnce_ = true;
        setAttribute(Qt::WA_KeyboardFocusChange);  // the focus frame shows from the start
        update();
    }
    if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized) &&
        platformKnowsWindowPlace() && minimizedFromSettings_) {
        // Restored: where the stored settings put it, not where the system
        // placed the minimised window.
        minimizedFromSettings_ = false;
        moveToStored(stored_.left, stored_.top);
    }
}

void TForm1::closeEvent(QCloseEvent* event) {
    if (uploading()) {
        // The upload runs on to its end; then the window closes.
        closeWhenDone_ = true;
        event->ignore();
        const QString note = tr("The window closes when the upload has ended.");
        Memo1->setToolTip(note);
        if (isVisible() && !isMinimized())
            QToolTip::showText(Memo1->mapToGlobal(Memo1->rect().bottomLeft()), note, Memo1);
        return;
    }
    FormClose();
    event->accept();
}

bool TForm1::uploading() const {
    return worker_->running();
}

void TForm1::Button2Click() {
    if (uploading()) return;
    Memo1->clear();
    Memo1->setPlaceholderText({});
    logBytes_.clear();
    imageFailureLine_.clear();
    connectedAtMs_.reset();
    personMs_ = 0;
    imageChosen_ = false;
    took_.reset();
    ErrorNote->hide();
    Memo1->setToolTip({});
    Memo1->setAccessibleDescription({});
    errorCode_ = 0;
    errorExplanation_.clear();
    Button2->setEnabled(false);
    cbBaud->setEnabled(false);
    SviCOMovi->setEnabled(false);
    UpisiReg();
    uploadPort_ = SviCOMovi->currentText();
    uploadPortAbsent_ = isAbsentPort(*SviCOMovi, SviCOMovi->currentIndex());
    worker_->start(uploadPort_.toStdString(), cbBaud->currentText().toUInt(),
                   [this](const protocol::UploadResult& result) { uploadDone(result); });
}

void TForm1::uploadDone(const protocol::UploadResult& result) {
    if (took_ && (result.finished || result.error != protocol::kNoError) &&
        took_->beforeLine < logBytes_.size()) {
        QTextCursor cursor(Memo1->document()->findBlockByNumber(int(took_->beforeLine)));
        cursor.insertText(took_->line + QLatin1Char('\n'));
        logBytes_.insert(logBytes_.begin() + qsizetype(took_->beforeLine), took_->line.toStdString());
    }
    took_.reset();
    SviCOMovi->setEnabled(true);
    cbBaud->setEnabled(true);
    Button2->setEnabled(true);
    Button2->setFocus();
    explainError(result);
    Q_EMIT uploadEnded(result);
    if (closeWhenDone_) close();
}

// The log keeps its error line as it is; the meaning of the code shows in the
// note over the log and becomes the log's tooltip, its description for screen
// readers and an entry of its menu, until the next upload. A window in the
// background or minimised asks for attention (task bar entry, urgency hint).
void TForm1::explainError(const protocol::UploadResult& result) {
    if (result.error == protocol::kNoError) return;
    QString text = tr("Error %1: %2")
                       .arg(result.error)
                       .arg(station::explainCode(result.error, result.bootImage));
    if (result.error == protocol::kNoReadyMarker && !uploadPort_.isEmpty()) {
        const std::vector<std::string> now = ports_.names();
        if (std::find(now.begin(), now.end(), uploadPort_.toStdString()) == now.end())
            text = tr("Error 1: %1 Plug it in again, then upload again.")
                       .arg(station::translated(protocol::explainPortGone(uploadPort_.toStdString())));
    }
    if (result.keptSendingMs)
        text += QLatin1Char('\n') +
                station::translated(protocol::explainKeptSending(*result.keptSendingMs));
    // The engine's line about the file stays as the log has it.
    if (result.error == protocol::kImageUnreadable && !imageFailureLine_.empty()) {
        text += QLatin1Char('\n') + tr("File: %1").arg(QDir::toNativeSeparators(lastFile_)) +
                QLatin1Char('\n') + QString::fromUtf8(imageFailureLine_);
    } else if (result.error == protocol::kPortOpenFailed && uploadPort_.isEmpty()) {
        // The system's words would be about the port folder itself.
        text += QLatin1Char('\n') + tr("Reason: no port is selected — the port list is empty");
    } else if (result.error == protocol::kPortOpenFailed && uploadPortAbsent_) {
        text += QLatin1Char('\n') + tr("Reason: the chosen port %1 is not connected now — plug it "
                                       "in again, or pick another port")
                                        .arg(uploadPort_);
    } else if (result.error == protocol::kPortOpenFailed) {
        const QString reason = openFailureReason(result, uploadPort_);
        if (!reason.isEmpty()) text += QLatin1Char('\n') + tr("Reason: %1").arg(reason);
        if (!result.openFailureText.empty())
            text += QLatin1Char('\n') +
                    tr("System: %1").arg(QString::fromStdString(result.openFailureText));
    }
    errorCode_ = result.error;
    errorExplanation_ = text;
    Memo1->setToolTip(wrappedTooltip(text));
    Memo1->setAccessibleDescription(text);
    showNote(text);
    if (isVisible() && (!isActiveWindow() || isMinimized())) QApplication::alert(this);
}

// Only an ending with an outcome line gets the time, put before that line
// (the line after the end was announced): a cancelled upload has none.
void TForm1::learned(const protocol::UploadResult& soFar) {
    if (soFar.connected && !connectedAtMs_) connectedAtMs_ = steadyMs();
    if (soFar.phase != protocol::UploadPhase::Ended || !imageChosen_ || !connectedAtMs_) return;
    const qint64 ms = std::max<qint64>(0, steadyMs() - *connectedAtMs_ - personMs_);
    took_ = Took{QStringLiteral("Took %1 s.").arg(ms / 1000.0, 0, 'f', 1), logBytes_.size()};
    imageChosen_ = false;
}

void TForm1::showNote(const QString& text) {
    errorNoteText_->setText(text);
    placeErrorNote();
    ErrorNote->show();
}

void TForm1::addOwnLine(const QString& line) {
    logBytes_.push_back(line.toUtf8().toStdString());
    Memo1->appendPlainText(line);
}

void TForm1::poruka(const std::string& text) {
    const std::string shown = protocol::shownText(text);
    logBytes_.push_back(shown);
    Memo1->appendPlainText(!imageFailureLine_.empty() && text == imageFailureLine_
                               ? QString::fromUtf8(shown)
                               : QString::fromLatin1(shown));
    QScrollBar* bar = Memo1->horizontalScrollBar();
    bar->setValue(bar->minimum());
}

void TForm1::setGaugeMax(int max) {
    Gauge1->setMaxValue(max);
}

void TForm1::setGaugePos(int pos) {
    Gauge1->setProgress(pos);
}

std::optional<std::string> TForm1::chooseFile() {
    if (closeWhenDone_) return std::nullopt;  // the user has closed the window
    if (!pendingImage_.isEmpty()) {
        lastFile_ = std::exchange(pendingImage_, QString());
        return lastFile_.toUtf8().toStdString();
    }
    // The first upload offers "*.cry" (see firstDialogFolder), later ones the
    // file chosen last in its own folder: the system's dialog on Windows takes
    // only the name from selectFile, the folder must be set as well.
    if (lastFile_.isEmpty()) {
        // Where the last image was, in an earlier run, if that folder is still there.
        const QString recent =
            recentImages_.isEmpty() ? QString() : QFileInfo(recentImages_.first()).absolutePath();
        OpenDialog1->setDirectory(!recent.isEmpty() && QFileInfo(recent).isDir()
                                      ? recent
                                      : firstDialogFolder());
        OpenDialog1->selectFile(QStringLiteral("*.cry"));
    } else {
        OpenDialog1->setDirectory(QFileInfo(lastFile_).absolutePath());
        OpenDialog1->selectFile(lastFile_);
    }
    const qint64 asked = steadyMs();
    int answer = QDialog::Rejected;
    {
        const DialogActivationGuard keyboardBack(*this);
        answer = OpenDialog1->exec();
    }
    personMs_ += steadyMs() - asked;
    hideCompleterPopups(*OpenDialog1);
    if (answer != QDialog::Accepted) return std::nullopt;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    // As the user knows it: the system's separators (the dialog gives '/').
    lastFile_ = QDir::toNativeSeparators(files.first());
    return lastFile_.toUtf8().toStdString();  // the engine takes UTF-8 names everywhere
}

std::optional<protocol::ChosenImage> TForm1::chooseImage() {
    const std::optional<std::string> path = chooseFile();
    if (!path) return std::nullopt;
    protocol::ChosenImage image = protocol::ChosenImage::load(*path);
    if (!image.read()) {
        imageFailureLine_ = image.check().reason;
        return image;
    }
    // Which image, before anything of it is sent.
    rememberImage(lastFile_);
    addOwnLine(QStringLiteral("Image %1: %2 bytes, SHA-256 %3, chosen at %4.")
                   .arg(QFileInfo(lastFile_).fileName())
                   .arg(image.bytes().size())
                   .arg(QString::fromStdString(records::sha256Hex(image.bytes())),
                        QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss"))));
    imageChosen_ = true;
    return image;
}

bool TForm1::confirmBootUpgrade() {
    if (closeWhenDone_) return false;  // never go on without an answer
    QMessageBox box(QMessageBox::Question, tr("Confirm"),
                    QStringLiteral("Boot Upgrade File Selected!!! Continue?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);  // also the title-bar close button
    // Beside the window rather than over the log's warning: below it, else
    // above it; where neither fits, the usual place over the window.
    box.adjustSize();
    if (const QScreen* screen = this->screen(); screen && platformKnowsWindowPlace()) {
        const QRect area = screen->availableGeometry();
        const QRect window = frameGeometry();
        const int x = std::clamp(window.center().x() - box.width() / 2, area.left(),
                                 std::max(area.left(), area.right() - box.width()));
        // The box's own frame (title bar) comes on top of its size.
        const int frame = style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + 8;
        if (window.bottom() + 1 + frame + box.height() <= area.bottom())
            box.move(x, window.bottom() + 1);
        else if (window.top() - frame - box.height() >= area.top())
            box.move(x, window.top() - frame - box.height());
    }
    const qint64 asked = steadyMs();
    box.exec();
    personMs_ += steadyMs() - asked;
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

// Opened without blocking: the window goes on with an upload meanwhile.
// The menu deletes itself once closed; its entries that open a dialog open
// it once the menu has finished with the click (queued): a dialog run inside
// the click would run while the menu still handles it, and Windows' own
// dialog loop deletes the closed menu under it.
void TForm1::showLogMenu(const QPoint& at) {
    QMenu* menu = Memo1->createStandardContextMenu(at);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto addDialogEntry = [this, menu](const QString& text, auto open) {
        QAction* entry = menu->addAction(text);
        connect(entry, &QAction::triggered, this, open, Qt::QueuedConnection);
        return entry;
    };
    if (errorCode_ != 0) {
        QAction* explain =
            addDialogEntry(tr("&Explain Error:%1").arg(errorCode_),
                           [this] { showErrorExplanation(this, errorCode_, errorExplanation_); });
        menu->insertAction(menu->actions().value(0), explain);
        menu->insertSeparator(menu->actions().value(1));
    }
    menu->addSeparator();
    if (!uploading()) {
        for (const QString& recent : recentImages_) {
            QAction* entry = menu->addAction(
                tr("Upload %1").arg(QFileInfo(recent).fileName()));
            entry->setToolTip(recent);
            connect(entry, &QAction::triggered, this, [this, recent] { uploadFile(recent); },
                    Qt::QueuedConnection);
        }
        menu->setToolTipsVisible(true);
        if (!recentImages_.isEmpty()) menu->addSeparator();
    }
    addDialogEntry(tr("Help\tF1"), [this] {
        showHelp(this, QString::fromStdString(UploadRecords::whereKept()));
    });
    addDialogEntry(tr("Save log..."), [this] { saveLog(); });
    addDialogEntry(tr("&About Quillet"), [this] { showAbout(this); });
    menu->popup(Memo1->viewport()->mapToGlobal(at));
}

void TForm1::saveLog() {
    // In the folder of the log saved last, else where the file dialogs start.
    const QString folder = lastLogFolder_.isEmpty() ? firstDialogFolder() : lastLogFolder_;
    QString path;
    {
        const DialogActivationGuard keyboardBack(*this);
        path = QFileDialog::getSaveFileName(
            this, tr("Save Log"), QDir(folder).filePath(QStringLiteral("quillet-log.txt")),
            tr("Text files (*.txt);;All files (*)"), nullptr,
            kNativeDialogs ? QFileDialog::Options() : QFileDialog::DontUseNativeDialog);
    }
    if (path.isEmpty()) return;
    lastLogFolder_ = QFileInfo(path).absolutePath();
    if (!saveLogTo(path))
        QMessageBox::warning(this, tr("Save Log"), tr("The log could not be written to %1.").arg(path));
}

bool TForm1::saveLogTo(const QString& path) const {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // The lines' bytes as the log got them: device texts byte for byte, file
    // names as the system gives them (UTF-8); then what the error means.
    QByteArray bytes;
    for (const std::string& line : logBytes_) bytes.append(line.data(), qsizetype(line.size())).append('\n');
    if (!errorExplanation_.isEmpty()) bytes.append('\n').append(errorExplanation_.toUtf8()).append('\n');
    return file.write(bytes) == bytes.size() && file.flush();
}

void TForm1::chooseAtStart(const QString& path) {
    pendingImage_ = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    Memo1->setPlaceholderText(
        tr("%1 is chosen: press Upload SW, then power the device on.").arg(pendingImage_));
}

void TForm1::uploadFile(const QString& path) {
    if (uploading()) return;
    pendingImage_ = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    Button2Click();
}

namespace {

// The one local file being dragged, or nothing.
std::optional<QString> draggedFile(const QMimeData* data) {
    if (!data || !data->hasUrls() || data->urls().size() != 1 || !data->urls().first().isLocalFile())
        return std::nullopt;
    return data->urls().first().toLocalFile();
}

}  // namespace

// Any single file is taken, so that one that is no image can be told why.
void TForm1::dragEnterEvent(QDragEnterEvent* event) {
    if (!uploading() && draggedFile(event->mimeData())) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
    const std::optional<QString> file = draggedFile(event->mimeData());
    if (uploading() || !file) return;
    event->acceptProposedAction();
    const QFileInfo info(*file);
    if (info.suffix().compare(QStringLiteral("cry"), Qt::CaseInsensitive) != 0 || !info.isFile()) {
        showNote(tr("%1 is no update image: only a .cry file can be dropped here.")
                     .arg(QDir::toNativeSeparators(*file)));
        return;
    }
    // After the drop has ended: the upload's dialogs must not run inside it.
    QMetaObject::invokeMethod(this, [this, path = *file] { uploadFile(path); },
                              Qt::QueuedConnection);
}

void TForm1::loadRecentImages() {
    const std::unique_ptr<store::SettingsStore> store = store::makeSettingsStore();
    if (!store->open(kRecentSection, false)) return;
    for (int i = 1; i <= kRecentCount; ++i)
        if (const std::optional<std::string> path = store->readString(std::to_string(i));
            path && !path->empty())
            recentImages_ << QString::fromStdString(*path);
    store->close();
}

void TForm1::rememberImage(const QString& path) {
    recentImages_.removeAll(path);
    recentImages_.prepend(path);
    while (recentImages_.size() > kRecentCount) recentImages_.removeLast();
    const std::unique_ptr<store::SettingsStore> store = store::makeSettingsStore();
    if (!store->open(kRecentSection, true)) return;
    for (int i = 0; i < kRecentCount; ++i)
        store->writeString(std::to_string(i + 1),
                           i < recentImages_.size() ? recentImages_[i].toStdString() : "");
    store->close();
}

}  // namespace quillet::app
