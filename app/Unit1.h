// The program's only window: port and speed lists, the upload button, the log
// and the progress gauge. It starts uploads and is their front end: log lines,
// gauge, file choice and boot-upgrade confirmation (as protocol::UploadHost,
// always called on the window's thread; the upload itself runs on a worker
// thread, see UploadWorker).
#pragma once

#include <QComboBox>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "app/Gauge.h"
#include "protocol/Upload.h"

namespace quillet::app {

class UploadWorker;

// Window caption; also names the stored settings.
inline constexpr const char* kCaption = "Quillet v0.1 by torvane.example";

class TForm1 : public QWidget, public protocol::UploadHost {
    Q_OBJECT
  public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    // The components.
    QPlainTextEdit* Memo1;
    QFileDialog* OpenDialog1;
    TGauge* Gauge1;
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
    std::optional<std::string> chooseFile() override;
    bool confirmBootUpgrade() override;

    bool uploading() const;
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

  private:
    void FormCreate();
    void FormShow();
    void FormClose();
    // Stores the chosen port and speed; called before every upload and at closing.
    void UpisiReg();

    void layOut();
    void uploadDone(const protocol::UploadResult& result);
    void explainError(const protocol::UploadResult& result);
    void showLogMenu(const QPoint& at);
    void saveLog();

    std::unique_ptr<UploadWorker> worker_;
    bool shown_ = false;
    bool closeWhenDone_ = false;  // closed while an upload ran
    QString lastFile_;            // chosen in OpenDialog1 by the last upload
};

}  // namespace quillet::app
