// The program's output sinks, shared by the upload threads and serialised by
// one mutex: log lines on stdout (prefixed "[PORT] " when there are several
// ports) and in the --log file, messages on stderr, and the progress line on
// stderr when stderr is a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/LogFile.h"
#include "cli/Progress.h"

namespace quillet::cli {

class Console {
  public:
    // `showProgress`: draw the progress line on `err`.
    Console(std::vector<std::string> ports, LogFile& log, bool showProgress,
            std::FILE* out = stdout, std::FILE* err = stderr);

    // One log line of the port's upload (already cut at its first 0x00).
    void logLine(size_t port, const std::string& text);
    // A message about the port on stderr ("[PORT] " in front when there are several ports).
    void note(size_t port, const std::string& text);
    // A message on stderr.
    void message(const std::string& text);
    // New progress state of a port; the line is redrawn at most every 100 ms
    // unless the phase changed.
    void progress(size_t port, const PortProgress& state);
    // Removes the progress line for good (before the summary).
    void endProgress();

  private:
    void erase();
    void draw();
    void writeErr(const std::string& text);

    std::mutex mutex_;
    const std::vector<std::string> ports_;
    LogFile& log_;
    bool showProgress_;
    std::FILE* out_;
    std::FILE* err_;
    std::vector<PortProgress> states_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace quillet::cli
