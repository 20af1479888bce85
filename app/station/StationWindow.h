// The station window: many boards at once, hands-free. One tile a slot (a
// port of the station), one image for the run, Start that arms every slot
// (each waits for a board, uploads, shows the outcome and waits for the
// next), Stop that takes no new boards and lets those under way finish, the
// totals since Start and since the window opened, every board recorded
// through the station's board log as the command line records it.
//
// The run is the station's PortRun on threads of its own; the window reads
// what its StationView shows ten times a second and repaints only what
// changed, so the window's thread never waits for a port.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/station/SlotLog.h"
#include "app/station/StationSettings.h"
#include "app/station/StationTile.h"
#include "protocol/ImageFile.h"
#include "records/BoardRecord.h"
#include "station/BoardLog.h"
#include "station/PortRun.h"
#include "station/StationView.h"

namespace quillet::app::station {

// How the command line opens the station (quillet --station ...).
struct StationStart {
    std::vector<std::string> ports;  // the slots, in order; empty: as left
    std::string file;                // the image; empty: as left
    bool start = false;              // arm at once
};

class StationWindow : public QMainWindow {
    Q_OBJECT
  public:
    explicit StationWindow(PortSource ports = {}, QWidget* parent = nullptr);
    // Stops the run and waits for the boards under way.
    ~StationWindow() override;

    // The command line's set-up; with `start`, Start is pressed once the
    // window shows.
    void applyStart(const StationStart& start);

    // At most `boards` boards a run, then the run stops by itself (0: no limit).
    void setBoardLimit(int boards) { boardLimit_ = boards; }

    bool running() const { return run_ != nullptr; }
    bool stopping() const;
    const std::vector<StationTile*>& tiles() const { return tiles_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* stopButton() const { return stop_; }
    QLabel* totalsSinceStart() const { return sinceStart_; }
    QLabel* totalsSinceOpened() const { return sinceOpened_; }
    QLabel* failedByCode() const { return byCode_; }
    QLabel* imageLabel() const { return image_; }
    QLabel* runLabel() const { return state_; }
    // Where further menu entries go (the page server, the history).
    QMenu* stationMenu() const { return stationMenu_; }
    QAction* servePageAction() const { return servePage_; }
    QAction* historyAction() const { return history_; }
    // What the tiles show now (tests, screenshots).
    quillet::station::StationSnapshot snapshot() const;
    const StationSettings& settings() const { return settings_; }

    // Loads the image once; false (said in a message box) when it cannot be sent.
    bool loadImage(const QString& path);
    void setSlots(std::vector<Slot> slots);

  public Q_SLOTS:
    void startRun();
    void stopRun();
    void chooseSlots();
    void chooseImage();
    bool askNames();
    void openLog(size_t slot);

  Q_SIGNALS:
    // The run ended: every slot stopped and the records were handed over.
    void runEnded();

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void buildMenus();
    void rebuildTiles();
    void layOutTiles();
    void poll();
    void finishRun();
    void showImage();
    void showRecordsLine();
    void setRunState(const QString& text);
    bool confirmBoot(size_t slots);
    std::vector<std::string> livePorts() const;
    std::vector<std::string> slotNames() const;
    // Fills in the ports the view does not know yet.
    void withPorts(quillet::station::StationSnapshot& s) const;

    PortSource ports_;
    StationSettings settings_;
    std::optional<protocol::ChosenImage> imageBytes_;
    records::ImageInfo imageInfo_;

    // Declared in the order they may be destroyed backwards: the run first,
    // then its outlets and its log.
    std::unique_ptr<SlotLog> slotLog_;
    std::unique_ptr<quillet::station::StationView> openedView_;  // since the window opened
    std::unique_ptr<quillet::station::StationView> runView_;     // since Start
    std::unique_ptr<quillet::station::BoardLog> boardLog_;
    std::unique_ptr<quillet::station::PortRun> run_;
    std::shared_ptr<std::atomic<int>> portsDone_;
    std::vector<bool> stoppedShown_;
    int boardLimit_ = 0;
    bool startedFromCommandLine_ = false;
    bool closeWhenDone_ = false;
    bool stopAsked_ = false;

    QMenu* stationMenu_ = nullptr;
    QAction* servePage_ = nullptr;
    QAction* history_ = nullptr;
    QAction* once_ = nullptr;
    QList<QAction*> idleOnly_;  // usable while no run is on
    QLabel* image_;
    QComboBox* speed_;
    QPushButton* start_;
    QPushButton* stop_;
    QLabel* state_;
    QLabel* records_;
    QScrollArea* scroll_;
    QWidget* tileArea_;
    std::vector<StationTile*> tiles_;
    int columns_ = 0;
    QLabel* sinceStart_;
    QLabel* sinceOpened_;
    QLabel* byCode_;
    QTimer poll_;
};

}  // namespace quillet::app::station
