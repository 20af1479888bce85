#include "app/UploadWorker.h"

#include <QMetaObject>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>

#include "app/UploadRecords.h"
#include "serial/Channel.h"
#include "station/BoardWatch.h"
#include "station/PortLine.h"

namespace quillet::app {

// State that the upload's thread and the window's thread share.
struct UploadWorker::Shared {
    std::mutex mutex;
    std::condition_variable answered;
    bool cancelled = false;
};

// The upload's host on the upload's thread.
class UploadWorker::Bridge final : public protocol::UploadHost {
  public:
    Bridge(QObject* context, protocol::UploadHost& window, std::shared_ptr<Shared> shared)
        : context_(context), window_(window), shared_(std::move(shared)) {}

    void poruka(const std::string& line) override {
        post([&w = window_, line] { w.poruka(line); });
    }
    void setGaugeMax(int max) override {
        post([&w = window_, max] { w.setGaugeMax(max); });
    }
    void setGaugePos(int pos) override {
        post([&w = window_, pos] { w.setGaugePos(pos); });
    }
    std::optional<protocol::ChosenImage> chooseImage() override {
        return ask<std::optional<protocol::ChosenImage>>([&w = window_] { return w.chooseImage(); },
                                                         std::nullopt);
    }
    bool confirmBootUpgrade() override {
        return ask<bool>([&w = window_] { return w.confirmBootUpgrade(); }, false);
    }
    // How long the upload waited for the person's answers (the file dialog,
    // the boot question): upload's thread.
    double waitedSeconds() const { return std::chrono::duration<double>(waited_).count(); }

    // The window hears of each new phase (not of every fact).
    void learned(const protocol::UploadResult& soFar) override {
        if (soFar.phase == phase_) return;
        phase_ = soFar.phase;
        post([&w = window_, soFar] { w.learned(soFar); });
    }

  private:
    template <class F>
    void post(F&& call) {
        QMetaObject::invokeMethod(context_, std::forward<F>(call), Qt::QueuedConnection);
    }

    // Asks on the window's thread and waits for the answer, or gives
    // `cancelled` once cancel() was called.
    template <class T, class F>
    T ask(F question, T cancelled) {
        struct Answer {
            std::optional<T> value;
        };
        auto answer = std::make_shared<Answer>();
        const auto asked = std::chrono::steady_clock::now();
        struct Waited {
            std::chrono::steady_clock::duration& total;
            std::chrono::steady_clock::time_point since;
            ~Waited() { total += std::chrono::steady_clock::now() - since; }
        } waited{waited_, asked};
        {
            std::lock_guard lock(shared_->mutex);
            if (shared_->cancelled) return cancelled;
        }
        post([shared = shared_, answer, question] {
            {
                std::lock_guard lock(shared->mutex);
                if (shared->cancelled) return;
            }
            T value = question();
            std::lock_guard lock(shared->mutex);
            answer->value = std::move(value);
            shared->answered.notify_all();
        });
        std::unique_lock lock(shared_->mutex);
        shared_->answered.wait(lock,
                               [&] { return answer->value.has_value() || shared_->cancelled; });
        return answer->value ? std::move(*answer->value) : cancelled;
    }

    QObject* context_;
    protocol::UploadHost& window_;
    std::shared_ptr<Shared> shared_;
    protocol::UploadPhase phase_ = protocol::UploadPhase::Opening;  // the last one told
    std::chrono::steady_clock::duration waited_{};
};

UploadWorker::UploadWorker(QObject* context, protocol::UploadHost& window)
    : context_(context),
      window_(window),
      records_(std::make_unique<UploadRecords>([context, &window](const std::string& line) {
          QMetaObject::invokeMethod(
              context, [&window, line] { window.poruka(line); }, Qt::QueuedConnection);
      })) {
    records_->openAtStart();
}

UploadWorker::~UploadWorker() {
    cancel();
    if (thread_.joinable()) thread_.join();
}

bool UploadWorker::start(std::string portName, uint32_t baud, Ended onEnded) {
    if (running_) return false;
    if (thread_.joinable()) thread_.join();  // the last upload's thread has posted its end
    shared_ = std::make_shared<Shared>();
    running_ = true;
    thread_ = std::thread([this, shared = shared_, portName = std::move(portName),
                           baud, onEnded = std::move(onEnded)] {
        Bridge bridge(context_, window_, shared);
        station::BoardWatch host(bridge);
        // Written down as under way once the board is identified and the
        // image chosen, before anything goes to it: a window killed
        // meanwhile leaves it "interrupted", and the next start says so.
        records::BoardRecord underWay;
        host.whenChosen([&] {
            underWay = station::boardRecord(
                portName, 0, {records::kResultInterrupted, records::kCodeInterrupted},
                host.facts());
            if (const auto why = records_->underWay(underWay, host.image()))
                host.poruka("Not recorded in the station database: " + *why);
        });
        protocol::UploadResult result;
        try {
            auto port = serial::makeChannel();
            result = protocol::Upload(*port, host).run(station::lineFor(portName, baud));
        } catch (const std::exception& e) {
            host.poruka(e.what());
        }
        if (host.reachedBoard()) {
            records::BoardFacts facts = host.facts();
            facts.take(result);
            // Ended now, before the store is opened. Its seconds are the
            // board's, as quillet-cli counts them: from "Device connected."
            // to the end, less the time the questions waited for the person.
            records::BoardRecord board =
                station::boardRecord(portName, 0, station::endingOf(result), facts);
            board.seconds = std::max(0.0, board.seconds - bridge.waitedSeconds());
            if (!underWay.id.empty()) {
                // In place of its record under way: the same board.
                board.id = underWay.id;
                board.board = underWay.board;
                board.location = underWay.location;
            }
            if (const auto why = records_->commit(std::move(board), host.image()))
                host.poruka("Not recorded in the station database: " + *why);
        }
        QMetaObject::invokeMethod(
            context_,
            [this, onEnded, result] {
                running_ = false;
                if (thread_.joinable()) thread_.join();
                if (onEnded) onEnded(result);
            },
            Qt::QueuedConnection);
    });
    return true;
}

void UploadWorker::cancel() {
    if (!shared_) return;
    std::lock_guard lock(shared_->mutex);
    shared_->cancelled = true;
    shared_->answered.notify_all();
}

}  // namespace quillet::app
