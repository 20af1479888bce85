/*
 * The station's main window keeps StationSettings, shows one StationTile per slot, and runs a
 * PortRun over the slots' ports while a 100 ms timer polls views into the tiles and totals.
 * openedView_ lives from one rebuildTiles to the next. Each run gets a fresh runView_, created
 * with a pointer to openedView_. startRun opens a BoardLog and starts the run, and stopRun only
 * requests a stop. poll notices when every port loop has reported done and calls finishRun, which
 * joins and resets the run. Closing during a run is put off until finishRun.
 */
#include "app/station/StationWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSysInfo>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/CommandLine.h"
#include "app/DialogFolders.h"
#include "app/station/SlotsDialog.h"

namespace quillet::app::station {

namespace qs = quillet::station;

namespace {

constexpr int kPollMs = 100;  // at most ten repaints a second a tile
constexpr int kTileWidth = 250;

QString totalsText(const qs::StationTotals& t) {
    // Yield is a fraction shown as a percent truncated to one decimal: 0.9876 gives
    // floor(987.6)/10 = 98.7. Boards an hour are rounded to whole boards and the median cycle to
    // one decimal. Any absent value shows "-".
    QString text = QObject::tr("%1 passed, %2 failed, %3 skipped")
                       .arg(t.passed)
                       .arg(t.failed)
                       .arg(t.skipped);
    text += QStringLiteral("; ") +
            (t.yield ? QObject::tr("yield %1 %").arg(std::floor(*t.yield * 1000) / 10)
                     : QObject::tr("yield -"));
    text += QStringLiteral("; ") +
            (t.boardsPerHour ? QObject::tr("%1 boards an hour").arg(std::round(*t.boardsPerHour))
                             : QObject::tr("- boards an hour"));
    text += QStringLiteral("; ") +
            (t.medianCycleSeconds
                 ? QObject::tr("median cycle %1 s").arg(std::round(*t.medianCycleSeconds * 10) / 10)
                 : QObject::tr("median cycle -"));
    return text;
}

// QUILLET_DB chooses where records are kept. When it is unset, an empty string is passed on
// unchanged to BoardLog and to the web page.
const char* dbUrl() {
    const char* env = std::getenv("QUILLET_DB");
    return env ? env : "";
}

}  // namespace

StationWindow::StationWindow(PortSource ports, QWidget* parent)
    : QMainWindow(parent), ports_(std::move(ports)), settings_(StationSettings::load()) {
    setWindowTitle(tr("Quillet Station"));
    setAccessibleName(tr("Quillet Station"));
    buildMenus();

    auto* central = new QWidget(this);
    auto* column = new QVBoxLayout(central);

    auto* top = new QHBoxLayout;
    image_ = new QLabel(central);
    image_->setWordWrap(true);
    image_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    image_->setAccessibleName(tr("Image"));
    auto* speedLabel = new QLabel(tr("S&peed:"), central);
    speed_ = new QComboBox(central);
    for (const char* s : kSpeeds) speed_->addItem(QString::fromLatin1(s));
    // Always a valid index, since load limits speed to 0..3 and kSpeeds has four entries.
    speed_->setCurrentIndex(settings_.speed);
    speed_->setAccessibleName(tr("Speed (baud)"));
    speedLabel->setBuddy(speed_);
    // Each speed change is saved at once, not only on close.
    connect(speed_, &QComboBox::currentIndexChanged, this, [this](int index) {
        settings_.speed = index;
        settings_.save();
    });
    start_ = new QPushButton(tr("&Start"), central);
    start_->setToolTip(tr("Arm every slot: each waits for a board, uploads and waits for the next (F5)"));
    stop_ = new QPushButton(tr("S&top"), central);
    stop_->setToolTip(tr("No new boards: the boards under way finish (Shift+F5)"));
    stop_->setEnabled(false);
    for (QPushButton* b : {start_, stop_}) b->setMinimumHeight(36);
    connect(start_, &QPushButton::clicked, this, &StationWindow::startRun);
    connect(stop_, &QPushButton::clicked, this, &StationWindow::stopRun);
    top->addWidget(image_, 1);
    top->addWidget(speedLabel);
    top->addWidget(speed_);
    top->addWidget(start_);
    top->addWidget(stop_);
    column->addLayout(top);

    state_ = new QLabel(central);
    state_->setAccessibleName(tr("Run"));
    QFont big = state_->font();
    big.setBold(true);
    state_->setFont(big);
    column->addWidget(state_);

    scroll_ = new QScrollArea(central);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    tileArea_ = new QWidget(scroll_);
    tileArea_->setAccessibleName(tr("Slots"));
    // The grid is owned by tileArea_ and fetched back through layout() in layOutTiles.
    new QGridLayout(tileArea_);
    scroll_->setWidget(tileArea_);
    column->addWidget(scroll_, 1);

    auto* totals = new QFormLayout;
    sinceStart_ = new QLabel(central);
    sinceStart_->setAccessibleName(tr("Since Start"));
    sinceOpened_ = new QLabel(central);
    sinceOpened_->setAccessibleName(tr("Since the station opened"));
    byCode_ = new QLabel(central);
    byCode_->setAccessibleName(tr("Failed by code"));
    byCode_->setWordWrap(true);
    records_ = new QLabel(central);
    records_->setAccessibleName(tr("Records"));
    records_->setWordWrap(true);
    records_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    totals->addRow(tr("Since Start:"), sinceStart_);
    totals->addRow(tr("Since opened:"), sinceOpened_);
    totals->addRow(tr("Failed by code:"), byCode_);
    totals->addRow(tr("Records:"), records_);
    column->addLayout(totals);
    setCentralWidget(central);

    if (!settings_.image.empty()) {
        // Quietly: a file that went away since leaves the station without an image.
        protocol::ChosenImage image = protocol::ChosenImage::load(settings_.image);
        // On a failed check imageBytes_ stays empty, so showImage asks for an image and startRun
        // opens the chooser.
        if (image.check().error == 0) {
            imageInfo_ = records::imageInfoOf(image);
            imageBytes_ = std::move(image);
        }
    }
    showImage();
    rebuildTiles();
    showRecordsLine();
    setRunState(tr("Not started: press Start to arm the slots."));
    resize(1100, 720);

    // The timer runs for the window's whole life, not only during runs, so "Since opened" keeps
    // updating between runs.
    poll_.setInterval(kPollMs);
    connect(&poll_, &QTimer::timeout, this, &StationWindow::poll);
    poll_.start();
}

StationWindow::~StationWindow() {
    // Polling stops first; then the run is asked to stop and join waits for its port loops. The
    // board log is finished only after the run that wrote to it is gone.
    poll_.stop();
    if (run_) {
        run_->control().requestStop(qs::StopReason::Signal);
        run_->join();
    }
    run_.reset();
    if (boardLog_) boardLog_->finish();
}

void StationWindow::buildMenus() {
    stationMenu_ = menuBar()->addMenu(tr("St&ation"));
    QAction* start = stationMenu_->addAction(tr("&Start"), this, &StationWindow::startRun);
    start->setShortcut(Qt::Key_F5);
    QAction* stop = stationMenu_->addAction(tr("S&top"), this, &StationWindow::stopRun);
    stop->setShortcut(Qt::SHIFT | Qt::Key_F5);
    stationMenu_->addSeparator();
    QAction* slots = stationMenu_->addAction(tr("S&lots..."), this, &StationWindow::chooseSlots);
    slots->setShortcut(Qt::CTRL | Qt::Key_L);
    QAction* image =
        stationMenu_->addAction(tr("Choose &image..."), this, &StationWindow::chooseImage);
    image->setShortcut(QKeySequence::Open);
    QAction* names =
        stationMenu_->addAction(tr("&Operator and station..."), this, &StationWindow::askNames);
    once_ = stationMenu_->addAction(tr("Skip boards already &done"));
    once_->setCheckable(true);
    once_->setChecked(settings_.once);
    connect(once_, &QAction::toggled, this, [this](bool on) {
        settings_.once = on;
        settings_.save();
        showRecordsLine();
    });
    // These actions are disabled while a run is on and enabled again in finishRun.
    idleOnly_ = {slots, image, names, once_};
    stationMenu_->addSeparator();
    // The page that shows the station in a browser is started from here.
    servePage_ = stationMenu_->addAction(tr("Serve &page..."));
#ifdef QUILLET_WEB_PAGE
    // This branch exists only in builds with QUILLET_WEB_PAGE; other builds hide the action.
    connect(servePage_, &QAction::triggered, this, [this] {
        bool ok = false;
        const int port = QInputDialog::getInt(
            this, tr("Serve page"),
            tr("The station's page is served on this computer only (127.0.0.1).\nPort:"), 8080,
            1, 65535, 1, &ok);
        if (!ok) return;
        std::string error;
        const std::string url = servePage(port, error);
        // An empty URL means the server did not start, with the reason left in error.
        if (url.empty())
            QMessageBox::warning(this, tr("Serve page"),
                                 tr("The page cannot be served: %1").arg(QString::fromStdString(error)));
        else
            QMessageBox::information(this, tr("Serve page"),
                                     tr("The station's page is at %1").arg(QString::fromStdString(url)));
    });
#else
    servePage_->setEnabled(false);
    servePage_->setVisible(false);
#endif
    history_ = stationMenu_->addAction(tr("&History..."));
    history_->setEnabled(false);
    history_->setVisible(false);
    stationMenu_->addSeparator();
    QAction* close = stationMenu_->addAction(tr("&Close"), this, &QWidget::close);
    close->setShortcut(QKeySequence::Close);
}

std::vector<std::string> StationWindow::livePorts() const {
    return ports_.names();
}

std::vector<std::string> StationWindow::slotNames() const {
    std::vector<std::string> names;
    for (const Slot& s : settings_.slots) names.push_back(s.name);
    return names;
}

void StationWindow::setSlots(std::vector<Slot> slots) {
    // Slots cannot change during a run. Anything beyond kMaxSlots is cut before saving.
    if (run_) return;
    if (slots.size() > size_t(kMaxSlots)) slots.resize(kMaxSlots);
    settings_.slots = std::move(slots);
    settings_.save();
    rebuildTiles();
}

std::string StationWindow::servePage(int port, std::string& error) {
#ifdef QUILLET_WEB_PAGE
    // A page already served is stopped first, so server_ holds at most one server.
    stopServing();
    web::WebConfig config;
    config.port = port;
    config.station = settings_.stationName;
    config.storeUrl = dbUrl();
    auto server = std::make_unique<web::WebServer>();
    // The server reads openedView_, which rebuildTiles replaces; that is why rebuildTiles stops
    // the server and restarts it around the swap.
    if (!server->start(config, *openedView_, error)) return "";
    server_ = std::move(server);
    return server_->url();
#else
    (void)port;
    error = "this build serves no page";
    return "";
#endif
}

void StationWindow::stopServing() {
#ifdef QUILLET_WEB_PAGE
    server_.reset();
#endif
}

void StationWindow::rebuildTiles() {
    // Deleting a tile also drops its opened connection, so no stale index reaches openLog.
    for (StationTile* t : tiles_) delete t;
    tiles_.clear();
#ifdef QUILLET_WEB_PAGE
    // The page follows the new slots.
    const int served = server_ ? server_->port() : -1;
    server_.reset();
#endif
    // runView_ goes before openedView_ because it was built with a pointer to it. openedView_ goes
    // before slotLog_ is replaced because it holds the old slot log's pointer.
    runView_.reset();
    openedView_.reset();
    slotLog_ = std::make_unique<SlotLog>(settings_.slots.size());
    openedView_ = std::make_unique<qs::StationView>(slotNames(), slotLog_.get());
#ifdef QUILLET_WEB_PAGE
    if (served >= 0) {
        std::string error;
        servePage(served, error);
    }
#endif
    // Tab order runs from Stop through the tiles in slot order.
    QWidget* previous = stop_;
    for (size_t i = 0; i < settings_.slots.size(); ++i) {
        auto* tile = new StationTile(tileArea_);
        // The captured index makes each tile open its own slot's log.
        connect(tile, &StationTile::opened, this, [this, i] { openLog(i); });
        qs::SlotView v;
        v.name = settings_.slots[i].name;
        v.port = settings_.slots[i].port;
        // A fresh tile shows the slot's name and port before any run data arrives.
        tile->display(v, false);
        setTabOrder(previous, tile);
        previous = tile;
        tiles_.push_back(tile);
    }
    // Zeroing columns_ forces layOutTiles to place the new tiles even when the column count is
    // unchanged.
    columns_ = 0;
    layOutTiles();
    if (tiles_.empty())
        setRunState(tr("No slots yet: choose them with Station > Slots... (Ctrl+L)."));
}

void StationWindow::layOutTiles() {
    const int width = std::max(scroll_->viewport()->width(), kTileWidth);
    // The column count is the viewport width divided by 250, between 1 and 8: an 1100 px viewport
    // gives 4, 2100 px gives 8, and anything under 250 gives 1.
    const int columns = std::clamp(width / kTileWidth, 1, 8);
    if (columns == columns_) return;
    columns_ = columns;
    auto* grid = static_cast<QGridLayout*>(tileArea_->layout());
    for (StationTile* t : tiles_) grid->removeWidget(t);
    for (size_t i = 0; i < tiles_.size(); ++i)
        grid->addWidget(tiles_[i], int(i) / columns, int(i) % columns);
    // The stretch goes on the first row after the tiles, so they stay packed at the top: 10 tiles
    // in 4 columns fill rows 0 to 2, and row 3 stretches.
    grid->setRowStretch(int(tiles_.size() + columns - 1) / columns, 1);
}

void StationWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    layOutTiles();
}

void StationWindow::showImage() {
    if (!imageBytes_) {
        image_->setText(tr("No image: choose one with Station > Choose image... (Ctrl+O)."));
        return;
    }
    QString text = tr("Image %1: %2 bytes, SHA-256 %3")
                       .arg(QFileInfo(QString::fromStdString(imageInfo_.path)).fileName())
                       .arg(imageInfo_.size)
                       .arg(QString::fromStdString(imageInfo_.sha256));
    if (imageInfo_.boot) text += QStringLiteral(" ") + tr("(boot image: a new bootloader)");
    image_->setText(text);
    image_->setToolTip(QString::fromStdString(imageInfo_.path));
}

void StationWindow::showRecordsLine() {
    const std::string where = qs::BoardLog::whereKept(dbUrl());
    // An empty answer from whereKept shows "not kept by this build".
    QString text = where.empty() ? tr("not kept by this build")
                                 : QString::fromStdString(where);
    text += QStringLiteral("; ") + tr("operator %1, station %2")
                                       .arg(settings_.operatorName.empty()
                                                ? tr("-")
                                                : QString::fromStdString(settings_.operatorName),
                                            settings_.stationName.empty()
                                                ? QSysInfo::machineHostName()
                                                : QString::fromStdString(settings_.stationName));
    if (settings_.once) text += QStringLiteral("; ") + tr("boards already done are skipped");
    records_->setText(text);
}

void StationWindow::setRunState(const QString& text) {
    // poll calls this on every tick while stopping, so the label is set only on change.
    if (state_->text() != text) state_->setText(text);
}

bool StationWindow::loadImage(const QString& path) {
    protocol::ChosenImage image = protocol::ChosenImage::load(path.toStdString());
    // A failed check shows its reason and leaves the current image and settings as they were.
    if (image.check().error != 0) {
        QMessageBox::warning(this, tr("Image"),
                             tr("%1 cannot be sent: %2")
                                 .arg(path, QString::fromStdString(image.check().reason)));
        return false;
    }
    imageInfo_ = records::imageInfoOf(image);
    imageBytes_ = std::move(image);
    settings_.image = path.toStdString();
    settings_.save();
    showImage();
    return true;
}

void StationWindow::chooseImage() {
    if (run_) return;
    // The dialog opens in the last image's folder, or firstDialogFolder when no image was chosen
    // yet.
    QString folder = settings_.image.empty()
                         ? firstDialogFolder()
                         : QFileInfo(QString::fromStdString(settings_.image)).absolutePath();
    const QString path = QFileDialog::getOpenFileName(this, tr("Select Update File"), folder,
                                                      QStringLiteral("*.cry;;*.*"));
    if (!path.isEmpty()) loadImage(path);
}

void StationWindow::chooseSlots() {
    if (run_) return;
    SlotsDialog dialog(settings_.slots, livePorts(), this);
    // An accepted list goes through setSlots, which caps, saves and rebuilds the tiles.
    if (dialog.exec() == QDialog::Accepted) setSlots(dialog.slots());
}

bool StationWindow::askNames() {
    // Returns false during a run or on Cancel; startRun relies on this to not start.
    if (run_) return false;
    QDialog dialog(this);
    dialog.setWindowTitle(tr("Operator and station"));
    auto* form = new QFormLayout(&dialog);
    auto* who = new QLineEdit(QString::fromStdString(settings_.operatorName), &dialog);
    auto* where = new QLineEdit(settings_.stationName.empty()
                                    ? QSysInfo::machineHostName()
                                    : QString::fromStdString(settings_.stationName),
                                &dialog);
    form->addRow(new QLabel(tr("Every board's record names them."), &dialog));
    form->addRow(tr("&Operator:"), who);
    form->addRow(tr("S&tation:"), where);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    // Names are trimmed. namesAsked is set even when both are left empty, so startRun asks only
    // once.
    settings_.operatorName = who->text().trimmed().toStdString();
    settings_.stationName = where->text().trimmed().toStdString();
    settings_.namesAsked = true;
    settings_.save();
    showRecordsLine();
    return true;
}

bool StationWindow::confirmBoot(size_t slots) {
    QMessageBox box(QMessageBox::Question, tr("Confirm"),
                    tr("Boot Upgrade may damage your device forever!!!") + QStringLiteral("\n\n") +
                        (slots == 1 ? tr("1 slot will get a new bootloader, every board of "
                                         "this run.")
                                    : tr("%1 slots will get a new bootloader, every board of "
                                         "this run.")
                                          .arg(slots)) +
                        QStringLiteral("\n\n") + tr("Boot Upgrade File Selected!!! Continue?"),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    box.exec();
    // Only a click on Yes returns true; No is the Escape button.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

void StationWindow::applyStart(const StationStart& start) {
    // Command-line ports replace the slots, in command-line order.
    if (!start.ports.empty()) {
        std::vector<Slot> slots;
        for (const std::string& port : start.ports) {
            // The default name counts the slots built so far, then an old slot on the same port
            // overrides it: ports A and B, where B was once "Bench", give "Slot 1" and "Bench".
            Slot s{port, defaultSlotName(slots.size())};
            // A port that was a slot keeps its name.
            for (const Slot& old : settings_.slots)
                if (old.port == port) s.name = old.name;
            slots.push_back(s);
        }
        setSlots(std::move(slots));
    }
    if (!start.file.empty()) loadImage(QString::fromStdString(start.file));
    if (start.start) {
        // The flag lets this start skip the names dialog. startRun clears it, so a later Start
        // still asks. singleShot(0) defers startRun until after applyStart returns to the event
        // loop.
        startedFromCommandLine_ = true;
        QTimer::singleShot(0, this, &StationWindow::startRun);
    }
}

void StationWindow::startRun() {
    // Nothing happens while a run exists or a close is pending. Missing slots or a missing image
    // open their choosers first, and cancelling either aborts.
    if (run_ || closeWhenDone_) return;
    if (settings_.slots.empty()) chooseSlots();
    if (settings_.slots.empty()) return;
    if (!imageBytes_) chooseImage();
    if (!imageBytes_) return;
    // A start from the command line (a line's link) is hands-free: the names
    // are asked at the first Start pressed instead.
    if (!settings_.namesAsked && !startedFromCommandLine_ && !askNames()) return;
    startedFromCommandLine_ = false;
    // A boot image: one answer for the whole run.
    if (imageInfo_.boot && !confirmBoot(settings_.slots.size())) {
        setRunState(tr("Boot Upgrade Canceled!"));
        return;
    }
    qs::BoardLogConfig config;
    config.url = dbUrl();
    config.station = settings_.stationName;
    config.operatorName = settings_.operatorName;
    config.program = programVersion();
    config.once = settings_.once;
    config.flagDuplicates = true;
    std::string error;
    // On failure boardLog_ stays null and error holds the reason, which the warning below shows.
    boardLog_ = qs::BoardLog::open(config, error, [this](const std::string& text) {
        if (slotLog_) slotLog_->message(text);
    });
    if (boardLog_) {
        // What a station or window killed meanwhile left under way, said now.
        boardLog_->setMessages([this](const std::string& text) {
            if (slotLog_) slotLog_->message(text);
        });
        boardLog_->letGo();
    }
    if (!boardLog_) {
        QMessageBox::warning(this, tr("Records"),
                             tr("The station's records cannot be kept: %1\nNo board is taken.")
                                 .arg(QString::fromStdString(error)));
        return;
    }

    qs::RunSettings run;
    // The baud rate is parsed from the chosen kSpeeds entry, so index 3 gives 4000000.
    run.baud = static_cast<uint32_t>(std::stoul(kSpeeds[settings_.speed]));
    run.image = imageInfo_;
    run.imageBytes = *imageBytes_;
    run.confirmBoot = imageInfo_.boot;
    run.repeat = true;
    // The run keeps only a raw pointer to the board log, which is why finishRun and the destructor
    // reset the run before finishing the log.
    run.boardLog = boardLog_.get();
    std::vector<std::string> ports;
    for (const Slot& s : settings_.slots) ports.push_back(s.port);
    run_.reset();
    // Each Start gets a fresh runView_, whose totals fill "Since Start".
    runView_ = std::make_unique<qs::StationView>(slotNames(), openedView_.get());
    run_ = std::make_unique<qs::PortRun>(*runView_, ports, run, boardLimit_);
    portsDone_ = std::make_shared<std::atomic<int>>(0);
    // One flag per port ensures slotStopped is reported to the view once for each port.
    stoppedShown_.assign(ports.size(), false);
    stopAsked_ = false;
    // The callback touches only the shared counter. finishRun is reached only from poll, which
    // compares the counter with the port count.
    run_->start([done = portsDone_] { ++*done; });
    start_->setEnabled(false);
    stop_->setEnabled(true);
    speed_->setEnabled(false);
    for (QAction* a : idleOnly_) a->setEnabled(false);
    setRunState(tr("Armed: every slot waits for a board. Power the boards on."));
    // Polling at once shows the armed tiles without waiting up to 100 ms.
    poll();
}

bool StationWindow::stopping() const {
    return run_ && run_->control().stopping();
}

void StationWindow::stopRun() {
    // stopAsked_ makes a second Stop, or a close after Stop, do nothing; startRun clears it.
    if (!run_ || stopAsked_) return;
    stopAsked_ = true;
    // Both states are read before requestStop, so the message reflects what was under way when
    // Stop was pressed.
    const bool boot = run_->bootUpdateRunning();
    const bool busy = run_->uploading();
    run_->control().requestStop(qs::StopReason::Signal);
    stop_->setEnabled(false);
    if (boot)
        setRunState(tr("Stopping: a boot update is running; it finishes, then its slot stops. "
                       "No new boards."));
    else if (busy)
        setRunState(tr("Stopping: the boards under way finish. No new boards."));
    else
        setRunState(tr("Stopping."));
    poll();
}

void StationWindow::poll() {
    if (run_) {
        for (size_t i = 0; i < stoppedShown_.size(); ++i)
            if (!stoppedShown_[i] && run_->portStopped(i)) {
                stoppedShown_[i] = true;
                runView_->slotStopped(i);
            }
        // Once every port loop has counted itself done, finishRun joins and resets run_, and the
        // rest of this call then sees no run.
        if (portsDone_ && size_t(portsDone_->load()) == run_->ports()) finishRun();
    }
    // Not armed while stopping, so waiting tiles read "Not started" rather than "Waiting for a
    // board".
    const bool armed = run_ && !run_->control().stopping();
    if (runView_) {
        qs::StationSnapshot s = runView_->snapshot(false);
        withPorts(s);
        for (size_t i = 0; i < tiles_.size() && i < s.slots.size(); ++i)
            tiles_[i]->display(s.slots[i], armed);
        const QString since = totalsText(s.totals);
        if (sinceStart_->text() != since) sinceStart_->setText(since);
        QStringList codes;
        for (const auto& [code, count] : s.totals.failedByCode)
            codes << tr("code %1: %2").arg(code).arg(count);
        const QString byCode = codes.isEmpty() ? tr("none") : codes.join(QStringLiteral(", "));
        if (byCode_->text() != byCode) byCode_->setText(byCode);
    } else {
        sinceStart_->setText(tr("not started"));
        byCode_->setText(tr("none"));
    }
    if (openedView_) {
        const QString opened = totalsText(openedView_->snapshot(false).totals);
        if (sinceOpened_->text() != opened) sinceOpened_->setText(opened);
    }
    // Once a stop was asked and nothing is uploading or boot-updating, the longer stopping message
    // shortens to "Stopping.".
    if (run_ && stopAsked_ && !run_->uploading() && !run_->bootUpdateRunning())
        setRunState(tr("Stopping."));
}

void StationWindow::finishRun() {
    // join must come before reset, and the board log is finished only once no run can write to it.
    run_->join();
    run_.reset();
    portsDone_.reset();
    if (boardLog_) boardLog_->finish();
    boardLog_.reset();
    start_->setEnabled(true);
    stop_->setEnabled(false);
    speed_->setEnabled(true);
    for (QAction* a : idleOnly_) a->setEnabled(true);
    setRunState(tr("Stopped: press Start to arm the slots again."));
    // The last look at the tiles, as the run left them.
    if (runView_) {
        qs::StationSnapshot s = runView_->snapshot(false);
        withPorts(s);
        for (size_t i = 0; i < tiles_.size() && i < s.slots.size(); ++i)
            tiles_[i]->display(s.slots[i], false);
    }
    // runEnded comes before the deferred close, so the report's last line and "run ended" are
    // printed while the window still exists.
    Q_EMIT runEnded();
    if (closeWhenDone_) close();
}

qs::StationSnapshot StationWindow::snapshot() const {
    // The run's view is used if there is one, else the opened view, else an empty snapshot.
    qs::StationSnapshot s = runView_      ? runView_->snapshot()
                            : openedView_ ? openedView_->snapshot()
                                          : qs::StationSnapshot{};
    withPorts(s);
    return s;
}

void StationWindow::withPorts(qs::StationSnapshot& s) const {
    // A slot's port is known to the view once its loop has said something.
    for (size_t i = 0; i < s.slots.size() && i < settings_.slots.size(); ++i)
        if (s.slots[i].port.empty()) s.slots[i].port = settings_.slots[i].port;
}

void StationWindow::openLog(size_t slot) {
    // No slot log or an index beyond the slots opens nothing.
    if (!slotLog_ || slot >= settings_.slots.size()) return;
    const SlotLog::Lines lines = slotLog_->lines(slot);
    auto* dialog = new QDialog(this);
    // Each call opens a new modeless dialog that deletes itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QString name = QString::fromStdString(settings_.slots[slot].name);
    dialog->setWindowTitle(tr("%1: board log").arg(name));
    auto* text = new QPlainTextEdit(dialog);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setAccessibleName(tr("Board log of %1").arg(name));
    QStringList shown;
    // Device texts are single bytes, shown byte for byte.
    for (const std::string& l : lines.lastBoard) shown << QString::fromLatin1(l.c_str());
    if (!lines.current.empty()) {
        // A blank line separates the last board's lines from the current board's.
        if (!shown.isEmpty()) shown << QString();
        for (const std::string& l : lines.current) shown << QString::fromLatin1(l.c_str());
    }
    if (shown.isEmpty()) shown << tr("No board yet on this slot.");
    text->setPlainText(shown.join('\n'));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    auto* column = new QVBoxLayout(dialog);
    column->addWidget(text);
    column->addWidget(buttons);
    dialog->resize(640, 420);
    dialog->show();
    text->setFocus();
    // The cursor goes to the end so the newest lines are in view.
    text->moveCursor(QTextCursor::End);
}

void StationWindow::closeEvent(QCloseEvent* event) {
    if (run_) {
        // A board under way is never cut (a boot update cut halfway leaves a
        // dead device): no new boards, and the window closes once they ended.
        closeWhenDone_ = true;
        // When finishRun later calls close(), this handler runs again with no run and takes the
        // saving branch.
        stopRun();
        setRunState(tr("Closing once the boards under way have finished."));
        event->ignore();
        return;
    }
    // Settings are saved and the close accepted only when no run exists.
    settings_.save();
    event->accept();
}

}  // namespace quillet::app::station
