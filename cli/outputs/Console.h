// The program's output sinks, shared by the upload threads and serialised by
// one mutex: log lines on stdout (prefixed "[PORT] " when there are several
// ports) and in the --log file, records in the --report file, messages on
// stderr, and the progress line on stderr when stderr is a terminal.
// Every text is made one line (oneLine()) on its way out. A closed stdout or
// stderr (a reader that went away) is left alone from then on; the files
// still get every line.
#pragma once

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "cli/outputs/LogFile.h"
#include "cli/outputs/Progress.h"

namespace quillet::cli {

class Console {
  public:
    // `showProgress`: draw the progress line on `err`.
    Console(std::vector<std::string> ports, LogFile& log, LogFile& report, bool showProgress,
            std::FILE* out = stdout, std::FILE* err = stderr);

    // One log line of the port's upload (already cut at its first 0x00),
    // stamped with `at`.
    void logLine(size_t port, const std::string& text,
                 std::chrono::system_clock::time_point at = std::chrono::system_clock::now());
    // A line of the run itself in the log file only: "<timestamp> quillet-cli: text".
    void runLine(const std::string& text);
    // One record (a JSON object) in the --report file.
    void record(const std::string& json);
    // A message about the port on stderr ("[PORT] " in front when there are several ports).
    void note(size_t port, const std::string& text);
    // A message on stderr.
    void message(const std::string& text);
    // New progress state of a port; the line is redrawn at most every 100 ms
    // unless the phase changed.
    void progress(size_t port, const PortProgress& state);
    // Removes the progress line for good (before the summary).
    void endProgress();
    // True once a line could not be written to the log or report file.
    bool fileFailed();

    // Ends the program at once with `status`: the progress line removed, the
    // log and report lines and the stderr text written; the other threads
    // write nothing more.
    [[noreturn]] void cutAndExit(const std::string& runText,
                                 const std::vector<std::string>& records,
                                 const std::string& errText, int status);

    // The port's name as shown: one line.
    const std::string& portName(size_t port) const { return shownPorts_[port]; }

  private:
    void erase();
    void draw();
    void writeErr(const std::string& text);
    void writeOut(const std::string& text);
    void checkFile(bool written, const LogFile& file);
    void runLineLocked(const std::string& text);

    std::mutex mutex_;
    std::vector<std::string> shownPorts_;
    LogFile& log_;
    LogFile& report_;
    bool showProgress_;
    std::FILE* out_;
    std::FILE* err_;
    bool outClosed_ = false;
    bool errClosed_ = false;
    bool fileFailed_ = false;
    std::vector<PortProgress> states_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace quillet::cli
