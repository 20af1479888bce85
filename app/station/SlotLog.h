// Each slot's log, kept for "open that board's log": the lines of the last
// board that ended on the slot and of the board under way, with the notes
// about the port and the explanation of an error. The innermost outlet of
// the station window's run (its StationView passes every call on to it);
// fed from every port's thread, read from the window's.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "station/PortOutlet.h"

namespace quillet::app::station {

class SlotLog final : public quillet::station::PortOutlet {
  public:
    explicit SlotLog(size_t slots);

    struct Lines {
        std::vector<std::string> lastBoard;  // the board that ended last
        std::vector<std::string> current;    // since then
    };
    Lines lines(size_t slot) const;
    // The run's messages (a record that could not be kept), oldest first.
    std::vector<std::string> messages() const;

    void logLine(size_t port, const std::string& text,
                 std::chrono::system_clock::time_point at) override;
    void progress(size_t, const quillet::station::PortProgress&) override {}
    void note(size_t port, const std::string& text) override;
    void message(const std::string& text) override;
    void explain(size_t port, const protocol::UploadResult& result) override;
    void boardRecorded(size_t port, const records::BoardRecord& record,
                       const records::ImageInfo& image) override;

  private:
    struct Slot {
        std::deque<std::string> last, current;
    };
    void add(size_t slot, std::string line);

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    std::deque<std::string> messages_;
};

}  // namespace quillet::app::station
