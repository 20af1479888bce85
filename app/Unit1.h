// The program's only window: port and speed lists, the upload button, the log
// and the progress gauge. It starts uploads and is their front end: log lines,
// gauge, file choice and boot-upgrade confirmation (as protocol::UploadHost,
// always called on the window's thread; the upload itself runs on a worker
// thread, see UploadWorker).
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/Gauge.h"
#include "protocol/Upload.h"
#include "serial/PortFacts.h"
#include "serial/PortList.h"

class QLockFile;

namespace quillet::app {

class PortMonitor;
class UploadWorker;

// Where the window finds the serial ports and what it watches for their
// changes: the system's by default; tests give a private stand-in.
struct PortSource {
    // The ports with what is known of each (where plugged, which adapter).
    std::function<std::vector<serial::PortFacts>()> facts = [] { return serial::listPortFacts(); };
    std::function<std::vector<std::string>()> list;  // when set: names alone, instead
    std::vector<std::string> watched;  // empty: the system's folders
    // When set: told on the monitor's thread as each change is handed over
    // to the window (before the window has handled it).
    std::function<void()> handedOver;

    // The ports' names alone, from whichever of the two is given.
    std::vector<std::string> names() const {
        if (list) return list();
        std::vector<std::string> out;
        for (serial::PortFacts& p : facts()) out.push_back(std::move(p.name));
        return out;
    }
};

// Chooses how the window scales; before the application object is made.
// The window scales itself with the screen's dots per inch (as designed at
// 96); Qt's own scaling is kept to whole factors (1.5 becomes 1 and 144 dpi,
// 2 stays 2), so every control and 1-px line lands on whole screen pixels and
// stored positions map to screen pixels exactly.
void setUpScaling();

// Whether the platform tells where a window is, lets it be placed there and
// reports it minimised. A Wayland compositor does none of these: Qt reads
// every window at (0, 0), and a minimised window is not reported as such.
bool platformKnowsWindowPlace();

// Window caption; also names the stored settings.
inline constexpr const char* kCaption = "Quillet v0.1 by torvane.example";

class TForm1 : public QWidget, public protocol::UploadHost {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr, PortSource ports = {});
    ~TForm1() override;  // stops the port change monitor, waits for a running upload

    // The components.
    QPlainTextEdit* Memo1;
    // The last error's explanation, over the top of the log until the next
    // upload or until its close button is pressed.
    QFrame* ErrorNote;
    QFileDialog* OpenDialog1;
    Gauge* Gauge1;
    QComboBox* SviCOMovi;
    QComboBox* cbBaud;
    QPushButton* Button2;

    // Empties the port list and fills it with the system's ports, in the
    // system's order. Returns the number of entries.
    int refreshCOM();

    // Outlets of the upload (window's thread).
    void poruka(const std::string& text) override;
    void setGaugeMax(int max) override;
    void setGaugePos(int pos) override;
    // The file dialog, then the chosen file loaded once for this upload.
    std::optional<protocol::ChosenImage> chooseImage() override;
    bool confirmBootUpgrade() override;
    // The upload's end: how long the image took goes just above its last line.
    void learned(const protocol::UploadResult& soFar) override;

    bool uploading() const;
    // The image for the next upload, instead of the file dialog (a file
    // given on the command line): shown in the empty log until then.
    void chooseAtStart(const QString& path);
    // Starts an upload of `path` (a dropped file, a recent image); the same
    // checks and confirmation as a file chosen in the dialog.
    void uploadFile(const QString& path);
    // Writes the log to `path`; false when it could not.
    bool saveLogTo(const QString& path) const;

  Q_SIGNALS:
    // An upload has ended and the controls are enabled again.
    void uploadEnded(const quillet::protocol::UploadResult& result);

  public Q_SLOTS:
    void Button2Click();

  protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void FormCreate();
    // Applies the stored settings (first show only).
    void FormShow();
    void FormClose();
    // Stores the chosen port and speed, the window's position and whether it
    // is minimised; called before every upload and at closing.
    void UpisiReg();
    // The set of ports may have changed: rebuilds the list, keeping the choice.
    void portsChanged();
    // Selects the entry that is `text` (whole, letter case ignored, first
    // match), else the first entry, else nothing.
    void selectPort(const QString& text);
    // Moves the window's frame to a stored position (physical pixels), moved
    // on by the window's place in line (cascadeStep_), unless that would put
    // its title bar out of reach. True when it was moved.
    bool moveToStored(std::optional<int> left, std::optional<int> top);
    // Takes the first place in line that no other window of these settings
    // holds (held until this window goes) and sets cascadeStep_ from it.
    void takePlaceInLine(const std::string& settingsWhere);
    // Moves the frame's corner to (x, y), physical pixels, when its title bar
    // can be reached there; true when it was moved.
    bool moveTo(int64_t x, int64_t y);
    // The frame's outer top left corner in physical screen pixels.
    QPoint framePositionForSettings() const;

    void layOut();
    void setUpErrorNote();
    void placeErrorNote();
    void uploadDone(const protocol::UploadResult& result);
    void explainError(const protocol::UploadResult& result);
    // Shows `text` in the note over the log until the next upload.
    void showNote(const QString& text);
    // A line of the window's own (UTF-8), added to the log.
    void addOwnLine(const QString& line);
    // The images chosen last, newest first, kept beside the settings.
    void loadRecentImages();
    void rememberImage(const QString& path);
    // The file dialog: the chosen file's path, or nothing when cancelled.
    std::optional<std::string> chooseFile();
    void showLogMenu(const QPoint& at);
    void saveLog();

    PortSource ports_;
    std::unique_ptr<PortMonitor> monitor_;
    std::unique_ptr<UploadWorker> worker_;
    bool shown_ = false;
    bool activatedOnce_ = false;
    // Minimised by the stored settings and not restored since: only then is
    // "minimised" stored again (a window the user minimised reopens normal).
    bool minimizedFromSettings_ = false;
    bool closeWhenDone_ = false;            // closed while an upload ran
    QString lastFile_;                      // chosen in OpenDialog1 by the last upload
    // The log line the engine gives when the chosen file cannot be loaded: our
    // own text, its file name in UTF-8 (device texts are single bytes).
    std::string imageFailureLine_;
    std::vector<std::string> logBytes_;     // the log's lines as given, for "Save log..."
    QString pendingImage_;                  // used by the next upload instead of the dialog
    QStringList recentImages_;              // newest first
    // This upload's time as its record counts it (steady clock, ms): from
    // "Device connected." on, less the time the dialog and the boot question
    // waited for the person; told in "Took N.N s." once an image was chosen.
    std::optional<qint64> connectedAtMs_;
    qint64 personMs_ = 0;
    bool imageChosen_ = false;
    struct Took {
        QString line;       // "Took 3.2 s."
        size_t beforeLine;  // the index the outcome line gets
    };
    std::optional<Took> took_;
    QLabel* errorNoteText_ = nullptr;
    QString lastLogFolder_;                 // where "Save log..." saved last
    QString uploadPort_;                    // the port of the running or last upload
    bool uploadPortAbsent_ = false;         // that port was chosen but absent
    int errorCode_ = 0;                     // of the last upload, 0 when none
    QString errorExplanation_;              // what errorCode_ means, in words
    std::optional<QPoint> restoredCorner_;  // the frame's stored corner, as applied
    // Windows of the same settings open one below and right of the other, so
    // that each shows: the lock of this window's place in line (0 the
    // first) and how far its stored place is moved (physical pixels).
    std::unique_ptr<QLockFile> placeInLine_;
    int cascadeStep_ = 0;
    struct StoredPlace {
        std::optional<int> left, top;
    } stored_;  // as read when first shown
};

}  // namespace quillet::app
