// The station's port loops as quillet-cli shows them: log lines, progress and
// messages on the Console, the explanation of an error code after its
// "Error:N" line, each board's record as a line of the --report file.
#pragma once

#include <string>
#include <vector>

#include "cli/outputs/Console.h"
#include "station/PortOutlet.h"

namespace quillet::cli {

class ConsoleOutlet final : public station::PortOutlet {
  public:
    // `ports`: the run's ports, as given.
    ConsoleOutlet(Console& console, std::vector<std::string> ports)
        : console_(console), ports_(std::move(ports)) {}

    void logLine(size_t port, const std::string& text,
                 std::chrono::system_clock::time_point at) override {
        console_.logLine(port, text, at);
    }
    void progress(size_t port, const station::PortProgress& state) override {
        console_.progress(port, state);
    }
    void note(size_t port, const std::string& text) override { console_.note(port, text); }
    void message(const std::string& text) override { console_.message(text); }
    void explain(size_t port, const protocol::UploadResult& result) override;
    void boardRecorded(size_t port, const records::BoardRecord& record,
                       const records::ImageInfo& image) override;

  private:
    Console& console_;
    std::vector<std::string> ports_;
};

}  // namespace quillet::cli
