// One run of quillet-cli: a thread per port, the signals and the time limit
// watched on the calling thread meanwhile, then the summary and the exit status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/arguments/Options.h"
#include "cli/outputs/Console.h"
#include "cli/run/ConsoleOutlet.h"
#include "station/PortRunner.h"
#include "station/RunControl.h"

namespace quillet::cli {

using station::RunControl;
using station::RunSettings;
using station::StopReason;

class Run {
  public:
    Run(const Options& options, Console& console, const RunSettings& settings);

    // Runs every port to its end; returns the exit status.
    int run();

  private:
    std::vector<UploadRow> allRows() const;
    // Waits for the runners to end, handling the signals and the time limit
    // meanwhile: the first signal stops after the uploads under way, a second
    // Ctrl-C (or SIGTERM, SIGQUIT) at least a second later cuts them; Ctrl-Z
    // waits for a boot update under way.
    void supervise();
    bool bootUpdateRunning() const;
    // A second interrupt: the uploads under way end here and now.
    [[noreturn]] void cutUploads();

    const Options& options_;
    Console& console_;
    ConsoleOutlet outlet_;
    records::ImageInfo image_;
    RunControl control_;
    std::vector<std::unique_ptr<station::PortRunner>> runners_;
    bool quickPressNoted_ = false;
};

}  // namespace quillet::cli
