// The program's output sinks, shared by the upload threads and serialised by
// one mutex: log lines on stdout (prefixed "[PORT] " when there are several
// ports) and in the --log file, records in the --report file, messages on
// stderr, and the progress line on stderr when stderr is a terminal.
// Every text is made one line (oneLine()) on its way out.
// Standard output and standard error are written by threads of their own
// (OutputWriter): no upload waits for a terminal or for the reader of a pipe.
// The files are written at once, one whole line at a time; a line that
// cannot be written is reported on stderr (a record with its whole text),
// and the first such failure calls the failure handler (the run then takes
// no new board).
#pragma once

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/outputs/LogFile.h"
#include "cli/outputs/OutputWriter.h"
#include "cli/outputs/Progress.h"

namespace quillet::cli {

class Console {
  public:
    // `showProgress`: draw the progress line on `err`.
    Console(std::vector<std::string> ports, LogFile& log, LogFile& report, bool showProgress,
            std::FILE* out = stdout, std::FILE* err = stderr);
    ~Console();

    // Called (once, with the Console's lock held) when a line could not be
    // written to the log or report file for the first time.
    void onFileFailure(std::function<void()> handler);

    // One log line of the port's upload (already cut at its first 0x00),
    // stamped with `at`.
    void logLine(size_t port, const std::string& text,
                 std::chrono::system_clock::time_point at = std::chrono::system_clock::now());
    // A line of the run itself in the log file only: "<timestamp> quillet-cli: text".
    // With `keepBackslashes`, Windows paths in it stay as typed (see oneLine).
    void runLine(const std::string& text, bool keepBackslashes = false);
    // One record (a JSON object) in the --report file, whole or not at all;
    // a record that is not written is shown on stderr. False then.
    bool record(const std::string& json);
    // A message about the port on stderr ("[PORT] " in front when there are several ports).
    void note(size_t port, const std::string& text);
    // A message on stderr.
    void message(const std::string& text);
    // Text for stderr as it is (the summary table).
    void errText(const std::string& text);
    // New progress state of a port; the line is redrawn at most every 100 ms
    // unless the phase changed.
    void progress(size_t port, const PortProgress& state);
    // Removes the progress line for good (before the summary).
    void endProgress();
    // True once a line could not be written to the log or report file.
    bool fileFailed();
    // What could not be written to the files, in a sentence; "" when nothing was lost.
    std::string lostText();
    // What stdout and stderr left out because nobody took it in time; "" when nothing.
    std::string droppedText();
    // Lets stdout and stderr take what is queued for them, for as long as
    // they keep taking it (`stall` without progress ends the wait: a second
    // by default; before a stop (Ctrl-Z), only what they take at once).
    void flush(std::chrono::milliseconds stall = std::chrono::seconds(1));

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
    bool recordLocked(const std::string& json);
    void fileFailedLocked(const LogFile& file);
    void runLineLocked(const std::string& text, bool keepBackslashes = false);

    std::mutex mutex_;
    std::vector<std::string> shownPorts_;
    LogFile& log_;
    LogFile& report_;
    bool showProgress_;
    std::FILE* errFile_;
    std::unique_ptr<OutputWriter> outWriter_;
    std::unique_ptr<OutputWriter> ownErrWriter_;
    OutputWriter* errWriter_;  // outWriter_ when both go to the same file, else ownErrWriter_
    bool fileFailed_ = false;
    std::function<void()> onFileFailure_;
    int lostLogLines_ = 0;
    int lostRecords_ = 0;
    std::vector<PortProgress> states_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point lastDraw_{};
};

}  // namespace quillet::cli
