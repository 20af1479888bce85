// quillet-cli started by a test: the real program with its output in files
// (or stdout in a pipe), its exit status, and a sanitizer's report on its
// stderr failing the test whatever the status.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/SanitizerReport.h"
#include "support/TempFile.h"
#include "support/Text.h"

namespace quillet::test {

using namespace std::chrono_literals;

// How the program is started besides its arguments.
struct CliSetup {
    int stdoutFd = -1;  // stdout (and stderr, unless stderrFd) there instead of a file
    int stderrFd = -1;
    long fileSizeLimit = -1;  // RLIMIT_FSIZE in bytes, as a full disk shows itself
    int controllingTerminal = -1;  // a terminal made the program's own, in a session of its own
};

// The program running with stderr in a file and stdout in a file or a pipe.
class Cli {
  public:
    Cli(std::vector<std::string> args, const CliSetup& setup) : Cli(std::move(args), false, nullptr, &setup) {}
    explicit Cli(std::vector<std::string> args, bool stdoutPipe = false, const char* tz = nullptr,
                 const CliSetup* setup = nullptr) {
        const std::string out = out_.path(), err = err_.path();
        args.insert(args.begin(), QUILLET_CLI);
        int fds[2] = {-1, -1};
        if (stdoutPipe && ::pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            int o = stdoutPipe ? fds[1] : ::open(out.c_str(), O_WRONLY | O_TRUNC);
            int e = ::open(err.c_str(), O_WRONLY | O_TRUNC);
            if (setup && setup->stdoutFd >= 0) o = e = setup->stdoutFd;
            if (setup && setup->stderrFd >= 0) e = setup->stderrFd;
            ::dup2(o, 1);
            ::dup2(e, 2);
            if (tz) ::setenv("TZ", tz, 1);
            if (setup && setup->controllingTerminal >= 0) {
                ::setsid();
                ::ioctl(setup->controllingTerminal, TIOCSCTTY, 0);
            }
            if (setup && setup->fileSizeLimit >= 0) {
                const rlimit limit{static_cast<rlim_t>(setup->fileSizeLimit),
                                   static_cast<rlim_t>(setup->fileSizeLimit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        if (stdoutPipe) {
            ::close(fds[1]);
            pipe_ = fds[0];
        }
    }
    ~Cli() {
        closePipe();
        if (pid_ > 0 && status_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int sig) { ::kill(pid_, sig); }
    // A deliberate second Ctrl-C: a quick one counts as the first, so it is
    // pressed again every 250 ms until it takes (10 s at most). The exit status,
    // or -1 when the program never ended.
    int pressUntilCut() {
        int status = -1;
        for (int press = 0; press < 40 && status < 0; ++press) {
            signal(SIGINT);
            status = wait(std::chrono::milliseconds(250));
        }
        return status;
    }
    // The reader of stdout goes away, as `| head` does.
    void closePipe() {
        if (pipe_ >= 0) ::close(pipe_);
        pipe_ = -1;
    }
    // The first line on the stdout pipe.
    std::string readPipeLine() {
        std::string line;
        char c = 0;
        while (::read(pipe_, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // The exit status, or -1 when the program is still running after `limit`.
    int wait(std::chrono::milliseconds limit = 60s) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (status_ < 0 && std::chrono::steady_clock::now() < until) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_)
                ended(st);
            else
                std::this_thread::sleep_for(10ms);
        }
        return status_;
    }
    // True as soon as the program is stopped (Ctrl-Z, SIGSTOP); false when it
    // ended or is still running after `limit`.
    bool waitForStop(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (status_ < 0 && std::chrono::steady_clock::now() < until) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG | WUNTRACED) == pid_) {
                if (WIFSTOPPED(st)) return true;
                ended(st);
            } else {
                std::this_thread::sleep_for(10ms);
            }
        }
        return false;
    }
    std::chrono::steady_clock::time_point ended() const { return ended_; }
    std::string out() const { return readText(out_.path()); }
    std::string err() const { return readText(err_.path()); }
    // True as soon as stderr (stdout) holds `text`, false after `limit`.
    bool waitForErr(const std::string& text, std::chrono::milliseconds limit) {
        return waitForText(err_.path(), text, limit);
    }
    bool waitForOut(const std::string& text, std::chrono::milliseconds limit) {
        return waitForText(out_.path(), text, limit);
    }

  private:
    static bool waitForText(const std::string& path, const std::string& text,
                            std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < until) {
            if (contains(readText(path), text)) return true;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void ended(int st) {
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        ended_ = std::chrono::steady_clock::now();
        // A sanitizer's report fails the test whatever the status.
        expectNoSanitizerReport("quillet-cli", err());
        EXPECT_NE(status_, kSanitizerExitStatus) << err();
    }

    test::TempFile out_{{}, ".out"};
    test::TempFile err_{{}, ".err"};
    pid_t pid_ = -1;
    int pipe_ = -1;
    int status_ = -1;
    std::chrono::steady_clock::time_point ended_{};
};

inline void expectImageReceived(const sim::PtySimulator& device, const std::vector<uint8_t>& image,
                                size_t upload = 0) {
    const sim::HostSeen record = device.record();
    ASSERT_GT(record.uploads.size(), upload);
    const auto& seen = record.uploads[upload];
    const sim::ImageLayout layout = sim::splitImage(image);
    ASSERT_EQ(seen.segments.size(), layout.segments.size());
    for (size_t i = 0; i < layout.segments.size(); ++i) {
        EXPECT_EQ(seen.segments[i].marker, layout.segments[i].marker);
        EXPECT_TRUE(seen.segments[i].data == layout.segments[i].data) << "segment " << i;
    }
}

}  // namespace quillet::test
