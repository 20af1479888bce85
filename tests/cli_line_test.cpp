// quillet-cli on a production line: signals that must not cut a boot update,
// images refused before any port is opened, quiet waits for the next board, a
// fixture whose port goes away and comes back, records and one-line texts.
// The real program against simulated devices on pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "cli/outputs/Console.h"
#include "cli/outputs/LogFile.h"
#include "cli/outputs/ReportLine.h"
#include "cli/run/ConsoleOutlet.h"
#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "station/PortHost.h"
#include "support/CliProcess.h"
#include "support/TempFile.h"

namespace quillet::cli {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using test::Cli;
using test::contains;
using test::expectImageReceived;
using test::linesOf;
using test::readText;
using test::TempDir;

sim::Scenario scenarioFor(const Bytes& image, uint32_t baud = 0, bool powerOnAgain = false) {
    sim::Scenario s;
    s.image = image;
    s.powerOnDelayMs = powerOnAgain ? 1000 : 200;
    // One ready marker per power-on: it waits on the line until the program
    // reads it, and no repeat can cross the program's sync byte.
    s.readyCount = 1;
    s.powerOnAgain = powerOnAgain;
    s.baud = baud;
    return s;
}

std::unique_ptr<sim::PtySimulator> startDevice(const sim::Scenario& s) {
    auto device = std::make_unique<sim::PtySimulator>(s);
    device->start();
    return device;
}

// The device is in the middle of the first segment's transfer.
bool waitForTransfer(sim::PtySimulator& device) {
    return device.waitFor(
        [](const sim::HostSeen& r) {
            return !r.uploads.empty() && r.uploads[0].requests.size() > 8;
        },
        30s);
}

// The lines of a log file without their timestamps.
std::vector<std::string> logEntries(const std::string& path) {
    std::vector<std::string> entries;
    for (const auto& line : linesOf(readText(path))) entries.push_back(line.substr(24));
    return entries;
}

// ---------------------------------------------------------------------------

TEST(CliLine, InterruptionsNeverCutABootUpdate) {
    // About 1.3 s of boot transfer on the line.
    const Bytes image = sim::makeBootImage(80000, 30000, 5);
    test::TempFile file(image);
    struct Case {
        const char* name;
        std::function<void(Cli&)> interrupt;
        int status;
        bool warns;
        bool stops = false;  // suspended once the boot update is over
    };
    const Case cases[] = {
        {"SIGHUP", [](Cli& cli) { cli.signal(SIGHUP); }, 130, true},
        {"closed stdout", [](Cli& cli) { cli.closePipe(); }, 0, false},
        {"one SIGINT", [](Cli& cli) { cli.signal(SIGINT); }, 130, true},
        {"SIGQUIT (Ctrl-\\), as Ctrl-C", [](Cli& cli) { cli.signal(SIGQUIT); }, 130, true},
        // Signals that would otherwise end the program on the spot.
        {"SIGUSR1, as SIGTERM", [](Cli& cli) { cli.signal(SIGUSR1); }, 130, true},
        {"SIGUSR2, as SIGTERM", [](Cli& cli) { cli.signal(SIGUSR2); }, 130, true},
        {"SIGALRM, as SIGTERM", [](Cli& cli) { cli.signal(SIGALRM); }, 130, true},
        // A double press is a slip, not a decision to cut.
        {"two SIGINT 20 ms apart",
         [](Cli& cli) {
             cli.signal(SIGINT);
             std::this_thread::sleep_for(20ms);
             cli.signal(SIGINT);
         },
         130, true},
        // Ctrl-Z waits for the boot update, then the program stops until continued.
        {"SIGTSTP (Ctrl-Z)", [](Cli& cli) { cli.signal(SIGTSTP); }, 0, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFile log({}, ".log");
        auto device = startDevice(scenarioFor(image, 921600));
        Cli cli(
            {"--port", device->slavePath(), "--file", file.path(), "--yes", "--log", log.path()},
            /*stdoutPipe=*/true);
        EXPECT_EQ(cli.readPipeLine(), "Please, power on device...");
        ASSERT_TRUE(waitForTransfer(*device)) << cli.err();
        c.interrupt(cli);
        if (c.stops) {
            ASSERT_TRUE(cli.waitForStop(30s)) << cli.err();
            EXPECT_TRUE(device->waitForUploads(1, 1s));
            cli.signal(SIGCONT);
        }
        ASSERT_EQ(cli.wait(), c.status) << cli.err();
        ASSERT_TRUE(device->waitForUploads(1, 10s));
        expectImageReceived(*device, image);
        const auto entries = logEntries(log.path());
        ASSERT_GE(entries.size(), 3u);
        EXPECT_EQ(entries[entries.size() - 3],
                  "[" + device->slavePath() + "] Restore APP software...");
        EXPECT_EQ(entries[entries.size() - 2], "[" + device->slavePath() + "] Finished.");
        EXPECT_TRUE(contains(entries.back(), "quillet-cli: ended")) << entries.back();
        if (c.warns) {
            EXPECT_TRUE(contains(cli.err(), "WARNING: a boot update is running")) << cli.err();
        }
    }
}

// Ctrl-Z while boot updates come and go on several ports and standard output
// is a pipe nobody reads: the program stops only when no boot update runs,
// and none starts between that check and the stop (the output that cannot
// go is not waited for).
TEST(CliLine, CtrlZNeverStopsABootUpdateWithOutputStalled) {
    const Bytes image = sim::makeBootImage(12000, 6000, 7);
    test::TempFile file(image);
    constexpr int kPorts = 4;
    std::vector<std::unique_ptr<sim::PtySimulator>> devices;
    std::vector<std::string> args = {"--file", file.path(), "--yes", "--repeat", "--no-db"};
    for (int i = 0; i < kPorts; ++i) {
        // Boards that come at different paces: some port is always about to begin.
        sim::Scenario s = scenarioFor(image, 921600, /*powerOnAgain=*/true);
        s.powerOnDelayMs = 200 + 170 * i;
        devices.push_back(startDevice(s));
        args.insert(args.end(), {"--port", devices.back()->slavePath()});
    }
    // A pipe already full: every write to stdout waits for a reader that never comes.
    int full[2];
    ASSERT_EQ(::pipe2(full, O_CLOEXEC | O_NONBLOCK), 0);
    const std::string block(4096, 'x');
    while (::write(full[1], block.data(), block.size()) > 0) {
    }
    ::fcntl(full[1], F_SETFL, 0);
    test::TempFile err({}, ".err");
    test::CliSetup setup;
    setup.stdoutFd = full[1];
    setup.stderrFd = ::open(err.path().c_str(), O_WRONLY | O_CLOEXEC);
    Cli cli(args, setup);
    ::close(full[1]);
    ::close(setup.stderrFd);
    // A device in the middle of an upload: its data requests have begun and
    // its final restart has not come.
    auto midUpload = [](const sim::HostSeen& r) {
        return !r.uploads.empty() && !r.uploads.back().completed &&
               !r.uploads.back().requests.empty();
    };
    ASSERT_TRUE(devices[0]->waitFor(midUpload, 30s)) << readText(err.path());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        cli.signal(SIGTSTP);
        ASSERT_TRUE(cli.waitForStop(60s)) << readText(err.path());
        for (auto& d : devices) {
            const sim::HostSeen r = d->record();
            EXPECT_FALSE(midUpload(r)) << "a boot update was under way at the stop";
        }
        cli.signal(SIGCONT);
        // Into the next boot update on some port before the next Ctrl-Z.
        bool busy = false;
        for (int i = 0; i < 500 && !busy; ++i) {
            for (auto& d : devices) busy = busy || midUpload(d->record());
            if (!busy) std::this_thread::sleep_for(10ms);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(37 * round));
    }
    cli.signal(SIGTERM);
    EXPECT_EQ(cli.wait(60s), 130) << readText(err.path());
    ::close(full[0]);
}

TEST(CliLine, ASecondInterruptCutsCleanly) {
    // About 5 s of boot transfer on the line: the cut comes long before its end.
    const Bytes image = sim::makeBootImage(90000, 30000, 6);
    test::TempFile file(image);
    test::TempFile log({}, ".log");
    test::TempFile report({}, ".jsonl");
    auto device = startDevice(scenarioFor(image, 256000));
    const std::string port = device->slavePath();
    Cli cli({"--port", port, "--file", file.path(), "--yes", "--baud", "256000", "--log",
             log.path(), "--report", report.path()});
    ASSERT_TRUE(waitForTransfer(*device)) << readText(log.path()) << cli.err();
    cli.signal(SIGINT);
    ASSERT_TRUE(cli.waitForErr("WARNING", 10s));
    // A deliberate second press: one that comes a while after the warning.
    ASSERT_EQ(cli.pressUntilCut(), 130) << cli.err();
    EXPECT_EQ(device->uploadsCompleted(), 0);

    const auto entries = logEntries(log.path());
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(contains(entries.back(), "quillet-cli: cut by a second interrupt: [" + port +
                                             "] boot image transfer at "))
        << entries.back();
    EXPECT_TRUE(contains(cli.err(), "cut by a second interrupt"));
    EXPECT_TRUE(contains(cli.err(), " cut "));  // the summary row
    const auto records = linesOf(readText(report.path()));
    ASSERT_EQ(records.size(), 1u);
    const auto record = nlohmann::json::parse(records[0]);
    EXPECT_EQ(record["result"], "cut");
    // Never a code a script could take for success.
    EXPECT_EQ(record["code"], 3002);
    EXPECT_EQ(record["serial"], 305419896);
}

TEST(CliLine, BadImagesAreRefusedBeforeAnyPortIsOpened) {
    TempDir dir;
    const Bytes app = sim::makeAppImage(1000);
    Bytes boot = sim::makeBootImage(600, 300);
    struct Case {
        const char* name;
        std::string path;
        std::vector<std::string> extra;
        std::string why;
    };
    const std::string fifo = dir / "fifo.cry";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ::mkdir((dir / "folder.cry").c_str(), 0700);
    const auto write = [&](const std::string& name, const Bytes& bytes) {
        std::ofstream(dir / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        return dir / name;
    };
    const Case cases[] = {
        {"missing", dir / "missing.cry", {}, "No such file or directory"},
        {"folder", dir / "folder.cry", {}, "folder"},
        {"FIFO", fifo, {}, "not a regular file"},
        {"empty", write("empty.cry", {}), {}, "empty"},
        {"too large", write("large.cry", Bytes(131073, 0x12)), {}, "too large"},
        {"short boot header", write("short.cry", {0x80, 1, 2, 3, 4, 5}), {"--yes"}, "header"},
        {"boot without --yes", write("boot.cry", boot), {}, "--yes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto device = startDevice(scenarioFor(app));
        const std::string log = dir / "never.log";
        std::vector<std::string> args = {"--port", device->slavePath(), "--file", c.path, "--log",
                                         log,      "--repeat",          "3"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        const auto started = Clock::now();
        Cli cli(args);
        ASSERT_EQ(cli.wait(20s), 2) << cli.err();
        EXPECT_LT(Clock::now() - started, 5s);
        EXPECT_EQ(cli.out(), "");
        const auto err = linesOf(cli.err());
        ASSERT_EQ(err.size(), 1u) << cli.err();
        EXPECT_EQ(err[0].rfind("quillet-cli: ", 0), 0u) << err[0];
        EXPECT_TRUE(contains(err[0], c.why)) << err[0];
        EXPECT_NE(::access(log.c_str(), F_OK), 0) << "the log file was created";
        // The device's 'Z' was on the line: an open port would have answered it.
        EXPECT_TRUE(device->record().received.empty());
    }
}

// With --repeat: a fixture whose port goes away after a board and comes back
// with the next one, beside a fixture where no board ever comes. The waits
// leave no trace, the board after the re-plug is flashed, and --timeout ends
// the run once no board has been under way for so long.
TEST(CliLine, RepeatWaitsQuietlyAndSurvivesAReplug) {
    TempDir dir;
    ::setenv("QUILLET_PORT_DIR", (dir / "ports").c_str(), 1);
    const Bytes image = sim::makeAppImage(6000, 4);
    test::TempFile file(image);
    const std::string log = dir / "line.log";

    sim::Scenario first = scenarioFor(image);
    first.serial = {1, 0, 0, 0};
    auto before = std::make_unique<sim::PtySimulator>(first);
    before->publish("fixture1");
    before->start();
    sim::Scenario idle = scenarioFor(image);
    idle.fault = *sim::parseFault("no-ready");
    auto empty = std::make_unique<sim::PtySimulator>(idle);
    empty->publish("fixture2");
    empty->start();

    constexpr int kTimeoutSeconds = 9;
    const auto started = Clock::now();
    Cli cli({"--port", "fixture1", "--port", "fixture2", "--file", file.path(), "--repeat",
             "--timeout", std::to_string(kTimeoutSeconds), "--log", log});
    ASSERT_TRUE(before->waitForUploads(1, 30s));
    expectImageReceived(*before, image);
    // The adapter goes away: link and line gone.
    before->stop();
    ASSERT_TRUE(
        cli.waitForErr("[fixture1] port fixture1 is gone; waiting for it to come back.", 30s))
        << cli.err();
    sim::Scenario second = scenarioFor(image);
    second.serial = {2, 0, 0, 0};
    auto after = std::make_unique<sim::PtySimulator>(second);
    after->publish("fixture1");
    after->start();
    ASSERT_TRUE(after->waitForUploads(1, 30s)) << cli.err();
    const auto lastBoard = Clock::now();
    expectImageReceived(*after, image);

    ASSERT_EQ(cli.wait(60s), 0) << cli.err();
    // The time limit counts from the end of the last board.
    EXPECT_GE(cli.ended() - lastBoard, std::chrono::seconds(kTimeoutSeconds) - 500ms);
    EXPECT_LT(cli.ended() - lastBoard, std::chrono::seconds(kTimeoutSeconds) + 10s);
    // Long enough for the idle fixture to have waited in vain at least once (about 8.4 s).
    EXPECT_GT(cli.ended() - started, 9s);
    EXPECT_TRUE(contains(cli.err(), "[fixture1] port fixture1 is back."));

    const std::string out = cli.out();
    const std::string logged = readText(log);
    for (const std::string& text : {out, logged}) {
        EXPECT_FALSE(contains(text, "Error:")) << text;
        EXPECT_FALSE(contains(text, "[fixture2]")) << text;
    }
    EXPECT_TRUE(contains(logged, "[fixture1] Device Serial Number:1\n"));
    EXPECT_TRUE(contains(logged, "[fixture1] Device Serial Number:2\n"));
    int finished = 0;
    for (const auto& line : linesOf(out)) finished += line == "[fixture1] Finished." ? 1 : 0;
    EXPECT_EQ(finished, 2);
    EXPECT_TRUE(contains(cli.err(), "2 boards: 2 finished, 0 not finished"));
    EXPECT_TRUE(empty->record().received.empty());
    ::unsetenv("QUILLET_PORT_DIR");
}

std::string sha256sum(const std::string& path) {
    std::string command = "sha256sum '" + path + "'";
    FILE* p = ::popen(command.c_str(), "r");
    char hex[65] = {};
    const size_t n = p ? std::fread(hex, 1, 64, p) : 0;
    if (p) ::pclose(p);
    return std::string(hex, n);
}

// "2026-12-13T10:00:00.123Z"
bool isUtcStamp(const std::string& s) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.dddZ";
    if (s.size() != shape.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(s[i])) != 0
                                        : s[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

std::string utcNow() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

TEST(CliLine, RecordsMatchWhatTheDevicesSawAndCountStopsTheLine) {
    const Bytes image = sim::makeAppImage(30000, 9);
    test::TempFile file(image);
    test::TempFile report({}, ".jsonl");
    struct Board {
        uint32_t serial;
        const char* version;
        const char* oldApp;
        const char* newApp;
    };
    const Board boards[] = {{0x01020304, "QBL 3.0.0", "Old One", "New One"},
                            {7, "QBL 3.1.0", "Old Two", "New Two"}};
    std::vector<std::unique_ptr<sim::PtySimulator>> devices;
    std::vector<std::string> args = {"--file",  file.path(), "--baud",   "921600",     "--repeat",
                                     "--count", "2",         "--report", report.path()};
    for (const auto& b : boards) {
        sim::Scenario s = scenarioFor(image, 921600, /*powerOnAgain=*/true);
        s.serial = {static_cast<uint8_t>(b.serial), static_cast<uint8_t>(b.serial >> 8),
                    static_cast<uint8_t>(b.serial >> 16), static_cast<uint8_t>(b.serial >> 24)};
        s.version = b.version;
        s.appName = b.oldApp;
        s.newAppName = b.newApp;
        devices.push_back(startDevice(s));
        args.insert(args.end(), {"--port", devices.back()->slavePath()});
    }
    const std::string before = utcNow();
    Cli cli(args);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    const std::string after = utcNow();

    const auto lines = linesOf(readText(report.path()));
    ASSERT_EQ(lines.size(), 2u) << readText(report.path());
    const std::string hash = sha256sum(file.path());
    ASSERT_EQ(hash.size(), 64u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const auto& device = *devices[i];
        const Board& b = boards[i];
        nlohmann::json r;
        for (const auto& line : lines) {
            const auto j = nlohmann::json::parse(line);
            if (j["port"] == device.slavePath()) r = j;
        }
        ASSERT_TRUE(r.is_object());
        EXPECT_EQ(r["board"], 1);
        EXPECT_EQ(r["result"], "finished");
        EXPECT_EQ(r["code"], 0);
        EXPECT_EQ(r["serial"], b.serial);
        EXPECT_EQ(r["boot_version"], b.version);
        EXPECT_EQ(r["old_application"], b.oldApp);
        EXPECT_EQ(r["new_application"], b.newApp);
        EXPECT_EQ(r["image"], file.path());
        EXPECT_EQ(r["image_size"], image.size());
        EXPECT_EQ(r["image_sha256"], hash);
        EXPECT_EQ(r["program"], "quillet-cli 0.0.1.2");
        const std::string start = r["start"], end = r["end"];
        EXPECT_TRUE(isUtcStamp(start)) << start;
        EXPECT_TRUE(isUtcStamp(end)) << end;
        EXPECT_LE(start, end);
        EXPECT_GE(start.substr(0, 19), before);
        EXPECT_LE(end.substr(0, 19), after);

        // The transfer time against the device's own clock: from the sync
        // byte it answered to the final restart command.
        const sim::HostSeen seen = device.record();
        ASSERT_FALSE(seen.uploads.empty());
        const auto& upload = seen.uploads[0];
        ASSERT_TRUE(upload.completedMs.has_value());
        double syncMs = -1;
        for (const auto& byte : seen.received)
            if (byte.value == 0xFF && byte.atMs >= upload.poweredOnMs) {
                syncMs = byte.atMs;
                break;
            }
        ASSERT_GE(syncMs, 0);
        const double deviceSeconds = (*upload.completedMs - syncMs) / 1000;
        EXPECT_NEAR(r["seconds"].get<double>(), deviceSeconds, 0.5);
        expectImageReceived(device, image);
        // The count was reached: the next board on this fixture was left alone.
        EXPECT_EQ(seen.uploadsCompleted(), 1);
        for (size_t u = 1; u < seen.uploads.size(); ++u)
            EXPECT_TRUE(seen.uploads[u].commands.empty());
    }
}

// The records name the image by its hash, taken at the start, and those
// checked bytes are what every board gets: the file is never read again, so
// rewriting it in place or swapping the link it was given as changes nothing.
TEST(CliLine, AnImageChangedDuringTheRunChangesNothingOnTheBoards) {
    const Bytes image = sim::makeAppImage(9000, 3);
    const Bytes other = sim::makeAppImage(9000, 4);
    const auto write = [](const std::string& path, const Bytes& bytes) {
        std::ofstream(path, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    };
    struct Case {
        const char* name;
        // Changes what `given` leads to, in the middle of the first board's transfer.
        std::function<void(const TempDir&, const std::string& given)> change;
    };
    const Case cases[] = {
        {"rewritten in place",
         [&](const TempDir&, const std::string& given) { write(given, other); }},
        {"link swapped",
         [&](const TempDir& dir, const std::string& given) {
             write(dir / "b.cry", other);
             ASSERT_EQ(::symlink((dir / "b.cry").c_str(), (dir / "new-link").c_str()), 0);
             ASSERT_EQ(::rename((dir / "new-link").c_str(), given.c_str()), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write(dir / "a.cry", image);
        std::string given = dir / "a.cry";
        if (std::string(c.name) == "link swapped") {
            given = dir / "update.cry";
            ASSERT_EQ(::symlink((dir / "a.cry").c_str(), given.c_str()), 0);
        }
        const std::string hash = sha256sum(given);
        const std::string report = dir / "line.jsonl";
        auto device = startDevice(scenarioFor(image, 0, /*powerOnAgain=*/true));
        Cli cli(
            {"--port", device->slavePath(), "--file", given, "--repeat", "3", "--report", report});
        ASSERT_TRUE(waitForTransfer(*device)) << cli.err();
        c.change(dir, given);
        ASSERT_NE(sha256sum(given), hash);
        EXPECT_EQ(cli.wait(), 0) << cli.err();
        EXPECT_EQ(device->uploadsCompleted(), 3);
        for (size_t board = 0; board < 3; ++board) expectImageReceived(*device, image, board);
        const auto lines = linesOf(readText(report));
        ASSERT_EQ(lines.size(), 3u);
        for (const auto& line : lines) {
            const auto record = nlohmann::json::parse(line);
            EXPECT_EQ(record["result"], "finished");
            EXPECT_EQ(record["image_sha256"], hash);
        }
    }
}

// The records hold what the engine reported as facts: log lines are for
// people, and a line reworded, forged by a device text or left out changes no
// record.
TEST(CliLine, RecordsComeFromTheEnginesFactsNotItsLogLines) {
    using protocol::UploadPhase;
    LogFile log, report;
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    Console console({"ttyQ0"}, log, report, false, out, err);
    ConsoleOutlet outlet(console, {"ttyQ0"});
    station::PortHost host(outlet, 0, true, false);
    host.begin();
    protocol::UploadResult soFar;
    const auto reach = [&](UploadPhase phase) {
        soFar.phase = phase;
        soFar.connected = soFar.connected || phase == UploadPhase::Identifying;
        host.learned(soFar);
    };
    reach(UploadPhase::Connecting);
    host.poruka("Device connected.");  // a line alone connects nothing
    EXPECT_FALSE(host.board().connected);
    reach(UploadPhase::Identifying);
    soFar.device.bootVersion = "QBL 2.4.1";
    host.learned(soFar);
    host.poruka("Bootloader QBL 2.4.1");
    soFar.device.serialNumber = 7;
    host.learned(soFar);
    host.poruka("Serial number 7");
    soFar.device.oldApplication = "Demo";
    host.learned(soFar);
    // Lines that the old wording would have taken for facts.
    for (const char* line :
         {"Boot version:forged", "Device Serial Number:99", "Old Application:forged",
          "New Application:forged", "Boot Updater Version: forged", "Boot Updated!",
          "Boot version: forged"})
        host.poruka(line);
    ASSERT_FALSE(host.leaveAlone(soFar.device));
    EXPECT_TRUE(host.confirmBootUpgrade());
    reach(UploadPhase::Transfer);
    EXPECT_TRUE(host.inBootUpdate());
    reach(UploadPhase::Restart);
    soFar.device.updaterVersion = "QBU 1.0.0";
    host.learned(soFar);
    soFar.device.newBootVersion = "QBL 2.5.0";
    host.learned(soFar);
    reach(UploadPhase::Ended);
    const BoardState board = host.board();
    host.end(true);
    std::fclose(out);
    std::fclose(err);

    EXPECT_TRUE(board.connected);
    BoardRecord rec;
    rec.result = "finished";
    rec.facts = board;
    const auto record =
        nlohmann::json::parse(recordLine(rec, ImageInfo{"boot.cry", 900, "00", true}));
    EXPECT_EQ(record["serial"], 7);
    EXPECT_EQ(record["boot_version"], "QBL 2.4.1");
    EXPECT_EQ(record["old_application"], "Demo");
    EXPECT_EQ(record["new_application"], nullptr);
    EXPECT_EQ(record["updater_version"], "QBU 1.0.0");
    EXPECT_EQ(record["new_boot_version"], "QBL 2.5.0");
}

TEST(CliLine, DeviceTextsAndPortNamesStayOneLine) {
    TempDir dir;
    ::setenv("QUILLET_PORT_DIR", (dir / "ports").c_str(), 1);
    const Bytes image = sim::makeAppImage(3000, 2);
    test::TempFile file(image);
    const std::string log = dir / "line.log";
    const std::string report = dir / "line.jsonl";
    const std::string forged = "2026-12-13T10:00:00.000 [ttyUSB7] Finished.";
    sim::Scenario s = scenarioFor(image);
    // C1 CSI "clear screen", then a right-to-left override that would show
    // "Finished" reversed around what follows.
    s.appName = "Old\n" + forged +
                "\rtab\there\\\xC2\x9B"
                "2J\xE2\x80\xAE"
                "dehsiniF";
    s.version = "QBL\r\n2\xC0";
    auto device = std::make_unique<sim::PtySimulator>(s);
    const std::string port = "fix\n" + forged;
    device->publish(port);
    device->start();
    Cli cli({"--port", port, "--port", device->slavePath() + "-none", "--file", file.path(),
             "--log", log, "--report", report});
    EXPECT_EQ(cli.wait(), 3) << cli.err();  // the second port does not exist
    ::unsetenv("QUILLET_PORT_DIR");

    const std::string shownPort = "fix\\n" + forged;
    const std::string shownApp = "Old\\n" + forged + "\\rtab\\there\\\\\\u009B2J\\u202EdehsiniF";
    const auto logged = linesOf(readText(log));
    ASSERT_GT(logged.size(), 5u);
    for (const auto& line : logged) {
        EXPECT_EQ(line[4], '-') << line;  // every line starts with its timestamp
        EXPECT_NE(line.substr(24), "[ttyUSB7] Finished.");
    }
    EXPECT_TRUE(contains(readText(log), "[" + shownPort + "] Old Application:" + shownApp + "\n"));
    EXPECT_TRUE(contains(readText(log), "[" + shownPort + "] Boot version:QBL\\r\\n2\\xC0\n"));
    for (const auto& line : linesOf(cli.out())) EXPECT_EQ(line[0], '[') << line;
    EXPECT_TRUE(contains(cli.out(), "[" + shownPort + "] Finished.\n"));
    const auto record = nlohmann::json::parse(linesOf(readText(report))[0]);
    EXPECT_EQ(record["port"], shownPort);
    EXPECT_EQ(record["old_application"], shownApp);
    expectImageReceived(*device, image);
}

TEST(CliLine, VersionSaysTheProgramAndItsVersion) {
    Cli version({"--version"});
    ASSERT_EQ(version.wait(), 0);
    EXPECT_EQ(version.out(), "quillet-cli 0.0.1.2\n");
}

TEST(CliLine, ExitStatusesTellPortsFromBoardsAndFiles) {
    const Bytes image = sim::makeAppImage(2000);
    test::TempFile file(image);
    {
        Cli cli({"--port", "/dev/quillet-no-such-port", "--file", file.path()});
        EXPECT_EQ(cli.wait(), 3);
        EXPECT_TRUE(
            contains(cli.err(), "open /dev/quillet-no-such-port: No such file or directory"))
            << cli.err();
    }
    {
        // A record that cannot be written: the board is flashed, the run says
        // so with a status of its own and shows the record.
        auto device = startDevice(scenarioFor(image));
        Cli cli({"--port", device->slavePath(), "--file", file.path(), "--report", "/dev/full"});
        EXPECT_EQ(cli.wait(), 4);
        EXPECT_TRUE(contains(cli.err(), "cannot write /dev/full: No space left on device"));
        EXPECT_TRUE(contains(cli.err(), "this record is not in /dev/full: {\"port\":"))
            << cli.err();
        expectImageReceived(*device, image);
    }
    {
        // A port that goes while the device is awaited: Error:1 says so, not
        // that no bootloader started within 8 seconds.
        TempDir dir;
        ::setenv("QUILLET_PORT_DIR", (dir / "ports").c_str(), 1);
        sim::Scenario waiting = scenarioFor(image);
        waiting.powerOnDelayMs = 60000;
        auto device = std::make_unique<sim::PtySimulator>(waiting);
        device->publish("ttyGONE");
        device->start();
        Cli cli({"--port", "ttyGONE", "--file", file.path()});
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!contains(cli.out() + cli.err(), "power on") &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(20ms);
        device->stop();
        EXPECT_NE(cli.wait(), 0);
        EXPECT_TRUE(contains(cli.err(), "Error 1: The port ttyGONE went away while the upload "
                                        "waited for the device"))
            << cli.err();
        EXPECT_FALSE(contains(cli.err(), "8 seconds")) << cli.err();
    }
    {
        // A log file that cannot take its first line: nothing is opened.
        auto device = startDevice(scenarioFor(image));
        Cli cli({"--port", device->slavePath(), "--file", file.path(), "--log", "/dev/full"});
        EXPECT_EQ(cli.wait(), 2);
        EXPECT_EQ(cli.out(), "");
        EXPECT_TRUE(device->record().received.empty());
    }
}

}  // namespace
}  // namespace quillet::cli

namespace quillet::cli {
namespace {

// Fills a pipe so that the next write to it waits for a reader; returns the
// bytes written. The pipe is made as small as the system allows first.
size_t fillPipe(int fd) {
    ::fcntl(fd, F_SETPIPE_SZ, 4096);
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    const std::string chunk(512, '.');
    size_t total = 0;
    for (;;) {
        const ssize_t w = ::write(fd, chunk.data(), chunk.size());
        if (w <= 0) break;
        total += static_cast<size_t>(w);
    }
    ::fcntl(fd, F_SETFL, flags);
    return total;
}

TEST(CliLine, TheConsoleNeverWaitsForAStalledOutput) {
    // stdout and stderr into pipes that nobody reads, full already.
    int out[2], err[2];
    ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(err, O_CLOEXEC), 0);
    const size_t filler = fillPipe(out[1]);
    fillPipe(err[1]);
    std::FILE* outFile = ::fdopen(out[1], "w");
    std::FILE* errFile = ::fdopen(err[1], "w");
    test::TempFile logPath({}, ".log");
    LogFile log, report;
    std::string error;
    ASSERT_TRUE(log.open(logPath.path(), error)) << error;
    auto console = std::make_unique<Console>(std::vector<std::string>{"A", "B"}, log, report,
                                             /*showProgress=*/true, outFile, errFile);
    constexpr int kLines = 3000;
    // What two upload threads would do; a thread of its own, so that a
    // console that waits fails the test instead of hanging it.
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([&c = *console, done] {
        PortProgress state;
        state.phase = PortProgress::Phase::Transfer;
        state.max = kLines;
        for (int i = 0; i < kLines; ++i) {
            c.logLine(i % 2, "line " + std::to_string(i));
            state.pos = i;
            c.progress(i % 2, state);
            if (i % 100 == 0) c.message("note " + std::to_string(i));
        }
        done->set_value();
    }).detach();
    ASSERT_EQ(finished.wait_for(30s), std::future_status::ready)
        << "a log line waited for the output";

    // The log file has every line, in order, at once.
    const auto entries = logEntries(logPath.path());
    ASSERT_EQ(entries.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(entries[i], std::string(i % 2 ? "[B]" : "[A]") + " line " + std::to_string(i));
    // Once stdout is read, it gets every line too, in order.
    std::string text;
    char buf[4096];
    while (!contains(text, "line " + std::to_string(kLines - 1) + "\n")) {
        const ssize_t n = ::read(out[0], buf, sizeof buf);
        ASSERT_GT(n, 0);
        text.append(buf, static_cast<size_t>(n));
    }
    const auto lines = linesOf(text.substr(filler));
    ASSERT_EQ(lines.size(), static_cast<size_t>(kLines));
    for (int i = 0; i < kLines; ++i)
        ASSERT_EQ(lines[i], std::string(i % 2 ? "[B]" : "[A]") + " line " + std::to_string(i));
    // Destroyed with the stderr writer still stuck: nobody waits for it.
    console.reset();
    // The pipes stay open: a writer left behind gets no SIGPIPE.
}

// A pseudo-terminal whose output is stopped, as Ctrl-S stops a terminal:
// whatever is written to its slave waits.
struct StoppedTerminal {
    int master = -1;
    int slave = -1;
    StoppedTerminal() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave >= 0) ::tcflow(slave, TCOOFF);  // what the line discipline does on Ctrl-S
    }
    ~StoppedTerminal() {
        if (slave >= 0) ::close(slave);
        if (master >= 0) ::close(master);
    }
};

TEST(CliLine, AStalledTerminalOrPipeNeverHoldsTheLine) {
    const Bytes image = sim::makeAppImage(6000, 4);
    test::TempFile file(image);
    struct Case {
        const char* name;
        bool terminal;  // else a full pipe nobody reads
        std::vector<std::string> ending;
        bool interrupt;  // Ctrl-C after the first board
        int status;
    };
    const Case cases[] = {
        {"pipe nobody reads, --count", false, {"--count", "2"}, false, 0},
        {"terminal stopped with Ctrl-S, Ctrl-C", true, {}, true, 130},
        {"terminal stopped with Ctrl-S, --timeout", true, {"--timeout", "1"}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFile log({}, ".log");
        // The timeout case has one board only; the others power on again.
        auto device = startDevice(scenarioFor(image, 0, /*powerOnAgain=*/c.ending.empty() ||
                                                            c.ending[0] == "--count"));
        StoppedTerminal terminal;
        int pipeFds[2] = {-1, -1};
        test::CliSetup setup;
        if (c.terminal) {
            ASSERT_GE(terminal.slave, 0);
            setup.stdoutFd = terminal.slave;  // stderr too, as on a terminal
        } else {
            ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
            fillPipe(pipeFds[1]);
            setup.stdoutFd = pipeFds[1];  // stderr too
        }
        std::vector<std::string> args = {"--port", device->slavePath(), "--file", file.path(),
                                         "--repeat", "--log", log.path()};
        args.insert(args.end(), c.ending.begin(), c.ending.end());
        Cli cli(args, setup);
        if (pipeFds[1] >= 0) ::close(pipeFds[1]);
        if (c.interrupt) {
            ASSERT_TRUE(device->waitForUploads(1, 30s));
            cli.signal(SIGINT);
        }
        EXPECT_EQ(cli.wait(30s), c.status) << readText(log.path());
        // The log file is the complete copy.
        const std::string text = readText(log.path());
        int finished = 0;
        for (const auto& entry : logEntries(log.path()))
            finished += contains(entry, "] Finished.") ? 1 : 0;
        EXPECT_EQ(finished, device->uploadsCompleted()) << text;
        EXPECT_GE(finished, 1);
        EXPECT_TRUE(contains(text, "quillet-cli: ended (")) << text;
        if (pipeFds[0] >= 0) ::close(pipeFds[0]);
    }
}

TEST(CliLine, ARecordIsWholeOrLostAloudAndTheLineStops) {
    // A file that reaches the size limit takes part of a line, as a full disk
    // does; the limit is set for the program, and the file is filled close to it.
    constexpr size_t kLimit = 65536;
    const Bytes image = sim::makeAppImage(3000, 5);
    test::TempFile file(image);
    struct Case {
        const char* name;
        bool fillReport;  // else the log file
        int boards;       // boards programmed before the line stopped
    };
    const Case cases[] = {
        {"log: a line of the first board does not fit", false, 1},
        {"report: the second record does not fit", true, 2},
    };
    size_t recordSize = 0;  // a whole record, as the first case wrote it
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFile log({}, ".log");
        test::TempFile report({}, ".jsonl");
        auto device = startDevice(scenarioFor(image, 0, /*powerOnAgain=*/true));
        // No station database: its files would meet the same size limit.
        const std::vector<std::string> args = {"--port",   device->slavePath(), "--file",
                                               file.path(), "--repeat",         "--log",
                                               log.path(),  "--report",         report.path(),
                                               "--no-db"};
        // Room for one record but not for two; room for the log's first line
        // (the command line and the image: some 170 bytes besides) but not for
        // the lines of a board as well.
        size_t room = recordSize * 3 / 2;
        if (!c.fillReport) {
            room = std::string(QUILLET_CLI).size() + file.path().size() + 170 + 150;
            for (const auto& a : args) room += a.size() + 1;
        }
        const std::string filled = c.fillReport ? report.path() : log.path();
        {
            std::ofstream out(filled);
            const std::string line = std::string(99, 'x') + "\n";
            size_t size = 0;
            // (Strictly below: the last line, its line end included, needs a byte.)
            while (size + 100 < kLimit - room) {
                out << line;
                size += 100;
            }
            out << std::string(kLimit - room - size - 1, 'y') << "\n";
        }
        const std::string prefill = readText(filled);
        test::CliSetup setup;
        setup.fileSizeLimit = static_cast<long>(kLimit);
        Cli cli(args, setup);
        ASSERT_EQ(cli.wait(60s), 4) << cli.err();
        // The board under way finished; no other was taken.
        EXPECT_EQ(device->uploadsCompleted(), c.boards);
        const sim::HostSeen seen = device->record();
        for (size_t u = static_cast<size_t>(c.boards); u < seen.uploads.size(); ++u)
            EXPECT_TRUE(seen.uploads[u].commands.empty());
        // Whole lines only.
        const std::string text = readText(filled);
        ASSERT_EQ(text.compare(0, prefill.size(), prefill), 0);
        EXPECT_TRUE(text.empty() || text.back() == '\n') << text.substr(prefill.size());
        const std::string cannot = "cannot write " + filled + ": File too large";
        EXPECT_TRUE(contains(cli.err(), cannot)) << cli.err();
        if (c.fillReport) {
            const auto added = linesOf(text.substr(prefill.size()));
            ASSERT_EQ(added.size(), 1u);
            EXPECT_EQ(nlohmann::json::parse(added[0])["board"], 1);
            // The lost record is on stderr, whole.
            const std::string lead = "quillet-cli: this record is not in " + report.path() + ": ";
            std::string lost;
            for (const auto& line : linesOf(cli.err()))
                if (line.rfind(lead, 0) == 0) lost = line.substr(lead.size());
            ASSERT_FALSE(lost.empty()) << cli.err();
            const auto record = nlohmann::json::parse(lost);
            EXPECT_EQ(record["board"], 2);
            EXPECT_EQ(record["result"], "finished");
            EXPECT_TRUE(contains(readText(log.path()), "1 record not written to " +
                                                           report.path() + " (shown on stderr)"));
            EXPECT_TRUE(contains(readText(log.path()), "exit status 4"));
        } else {
            for (const auto& line : linesOf(text.substr(prefill.size())))
                EXPECT_TRUE(isUtcStamp(line.substr(0, 23) + "Z")) << line;
            const auto records = linesOf(readText(report.path()));
            ASSERT_EQ(records.size(), 1u);
            recordSize = records[0].size() + 1;
            EXPECT_TRUE(contains(cli.err(), " not written to " + log.path())) << cli.err();
        }
    }
}

TEST(CliLine, LogAndReportFilesThatWouldHangOrMisleadAreRefused) {
    TempDir dir;
    const Bytes image = sim::makeAppImage(1000);
    test::TempFile file(image);
    const std::string noPort = "/dev/quillet-no-such-port";
    // A FIFO nobody reads: refused at once, not waited on.
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const char* option : {"--log", "--report"}) {
        SCOPED_TRACE(option);
        Cli cli({"--port", noPort, "--file", file.path(), option, fifo});
        ASSERT_EQ(cli.wait(10s), 2) << cli.err();
        EXPECT_TRUE(contains(cli.err(), "cannot open " + fifo + ": it is a FIFO")) << cli.err();
    }
    if (::geteuid() != 0) GTEST_SKIP() << "links of another user need root to be made";
    // In a folder everybody writes to (sticky, as /tmp), a link that another
    // user planted is not followed; the user's own is.
    const std::string shared = dir / "shared";
    ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string target = dir / "mine.jsonl";
    {
        std::ofstream(target) << "kept\n";
    }
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    struct Case {
        const char* name;
        uid_t owner;
        int status;
    };
    const Case cases[] = {{"another user's link", 65534, 2}, {"the user's own link", 0, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string link = shared + "/line.log";
        ::unlink(link.c_str());
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), c.owner, c.owner), 0);
        Cli cli({"--port", noPort, "--file", file.path(), "--log", link});
        ASSERT_EQ(cli.wait(10s), c.status) << cli.err();
        if (c.status == 2) {
            EXPECT_EQ(readText(target), "kept\n");
            EXPECT_TRUE(contains(cli.err(), "it is a link of user 65534")) << cli.err();
        } else {
            EXPECT_TRUE(contains(readText(target), "quillet-cli: version")) << readText(target);
        }
    }
}

}  // namespace
}  // namespace quillet::cli

namespace quillet::cli {
namespace {

// The user's own terminal is never taken for a port: neither through
// /dev/tty nor by its own name. It keeps its settings.
TEST(CliLine, TheProgramsOwnTerminalIsNoPort) {
    const Bytes image = sim::makeAppImage(1000);
    test::TempFile file(image);
    StoppedTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    ::tcflow(terminal.slave, TCOON);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal.slave, &before), 0);
    const std::string own = ::ptsname(terminal.master);
    for (const std::string& port : {std::string("tty"), std::string("/dev/tty"), own}) {
        SCOPED_TRACE(port);
        test::CliSetup setup;
        setup.controllingTerminal = terminal.slave;
        setup.stdoutFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        test::TempFile err({}, ".err");
        setup.stderrFd = ::open(err.path().c_str(), O_WRONLY | O_CLOEXEC);
        Cli cli({"--port", port, "--file", file.path()}, setup);
        ::close(setup.stdoutFd);
        ::close(setup.stderrFd);
        EXPECT_EQ(cli.wait(30s), 3) << readText(err.path());
        EXPECT_TRUE(contains(readText(err.path()), "own terminal")) << readText(err.path());
        termios after{};
        ASSERT_EQ(::tcgetattr(terminal.slave, &after), 0);
        EXPECT_EQ(after.c_lflag, before.c_lflag);
        EXPECT_EQ(after.c_cflag, before.c_cflag);
        EXPECT_EQ(::cfgetospeed(&after), ::cfgetospeed(&before));
    }
}

}  // namespace
}  // namespace quillet::cli
