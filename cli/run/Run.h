// One run of quillet-cli: the station's run of its ports, the signals and the
// time limit watched on the calling thread meanwhile, then the summary and the
// exit status.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cli/arguments/Options.h"
#include "cli/outputs/Console.h"
#include "cli/run/ConsoleOutlet.h"
#include "station/PortRun.h"
#include "station/RunControl.h"
#include "station/StationView.h"

namespace quillet::cli {

using station::RunControl;
using station::RunSettings;
using station::StopReason;

class Run {
  public:
    Run(const Options& options, Console& console, const RunSettings& settings);

    // Runs every port to its end; returns the exit status.
    int run();
    // What a station's page shows of the run (with --serve), else nothing.
    station::StationView* view() { return view_.get(); }

  private:
    // Waits for the runners to end, handling the signals and the time limit
    // meanwhile: the first signal stops after the uploads under way, a second
    // Ctrl-C (or SIGTERM, SIGQUIT) at least a second later cuts them; Ctrl-Z
    // waits for a boot update under way.
    void supervise();
    // A second interrupt: the uploads under way end here and now.
    [[noreturn]] void cutUploads();

    const Options& options_;
    Console& console_;
    ConsoleOutlet outlet_;
    // With --serve: the ports tell it, and it tells the console.
    std::unique_ptr<station::StationView> view_;
    records::ImageInfo image_;
    station::PortRun ports_;
    RunControl& control_;
    bool quickPressNoted_ = false;
};

}  // namespace quillet::cli
