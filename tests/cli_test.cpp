// quillet-cli as scripts and production lines run it: the real program
// against simulated devices on pseudo-terminals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <ctime>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <thread>

#include "cli/arguments/Help.h"
#include "cli/outputs/ErrorText.h"
#include "protocol/UploadError.h"
#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"
#include "support/CliProcess.h"
#include "support/TempFile.h"

namespace quillet::cli {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;
using test::Cli;
using test::expectImageReceived;
using test::linesOf;
using test::readText;

std::unique_ptr<sim::PtySimulator> startDevice(const Bytes& image, const char* fault = "none",
                                               bool powerOnAgain = false, uint32_t baud = 0) {
    sim::Scenario s;
    s.image = image;
    // A board powered on again comes after the host's next wait has begun, as
    // when an operator changes boards.
    s.powerOnDelayMs = powerOnAgain ? 1000 : 200;
    s.fault = *sim::parseFault(fault);
    s.powerOnAgain = powerOnAgain;
    s.baud = baud;
    auto device = std::make_unique<sim::PtySimulator>(s);
    device->start();
    return device;
}

// True when the device, once powered on, gets not a byte for a while: a
// host that had its port would then answer the device's first ready byte.
bool nothingReachesTheDevice(sim::PtySimulator& device) {
    if (!device.waitFor([](const sim::HostSeen& r) { return !r.uploads.empty(); }, 20s)) {
        ADD_FAILURE() << "the device never powered on";
        return false;
    }
    return !device.waitFor([](const sim::HostSeen& r) { return !r.received.empty(); }, 300ms);
}

// The summary row of `port` (upload `number`), split into words.
std::vector<std::string> summaryRow(const std::string& err, const std::string& port,
                                    int number = 1) {
    for (const auto& line : linesOf(err)) {
        std::istringstream in(line);
        std::vector<std::string> words;
        for (std::string w; in >> w;) words.push_back(w);
        if (words.size() == 6 && words[0] == port && words[1] == std::to_string(number))
            return words;
    }
    return {};
}

// "2026-12-13T10:00:00.123"
bool looksLikeTimestamp(const std::string& s) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd.ddd";
    if (s.size() != shape.size()) return false;
    for (size_t i = 0; i < s.size(); ++i) {
        const bool ok = shape[i] == 'd' ? std::isdigit(static_cast<unsigned char>(s[i])) != 0
                                        : s[i] == shape[i];
        if (!ok) return false;
    }
    return true;
}

// "2026-12-13T10:00:00" of `t` taken as UTC.
std::string utcStamp(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

const std::vector<std::string> kAppLog = {
    "Please, power on device...",
    "Device connected.",
    "Boot version:QBL 2.4.1",
    "Device Serial Number:305419896",
    "Old Application:Demo Application",
    "New Application:New Application",
    "Finished.",
};

TEST(Cli, OnePortKeepsStdoutPureAndStampsTheLogFile) {
    const Bytes image = sim::makeAppImage(8000);
    test::TempFile file(image);
    test::TempFile log({}, ".log");
    {
        std::ofstream earlier(log.path());
        earlier << "an earlier line\n";
    }
    auto device = startDevice(image);
    // Local time five and a half hours ahead of UTC, wherever the test runs.
    const char* tz = "QLT-5:30";
    const int offset = 5 * 3600 + 30 * 60;
    const std::string before = utcStamp(std::time(nullptr) + offset);
    Cli cli({"--port", device->slavePath(), "--file", file.path(), "--log", log.path()}, false, tz);
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    const std::string after = utcStamp(std::time(nullptr) + offset + 1);
    EXPECT_EQ(linesOf(cli.out()), kAppLog);
    EXPECT_EQ(cli.err(), "");  // no summary, no progress off a terminal

    // The earlier line, the run's first line, the upload's, the run's last line.
    const auto logged = linesOf(readText(log.path()));
    ASSERT_EQ(logged.size(), kAppLog.size() + 3);
    EXPECT_EQ(logged[0], "an earlier line");  // appended
    EXPECT_EQ(logged[1].substr(23, 34), " quillet-cli: version 0.0.1.2; com") << logged[1];
    EXPECT_EQ(logged.back().substr(23),
              " quillet-cli: ended (all uploads ended): 1 board: 1 "
              "finished, 0 not finished; exit status 0");
    const std::string prefix = " [" + device->slavePath() + "] ";
    std::string previous;
    for (size_t i = 0; i < kAppLog.size(); ++i) {
        const std::string& line = logged[i + 2];
        ASSERT_GT(line.size(), 23u) << line;
        const std::string stamp = line.substr(0, 23);
        EXPECT_TRUE(looksLikeTimestamp(stamp)) << line;
        EXPECT_EQ(line.substr(23), prefix + kAppLog[i]);
        EXPECT_GE(stamp, previous);
        EXPECT_GE(stamp.substr(0, 19), before);
        EXPECT_LE(stamp.substr(0, 19), after);
        previous = stamp;
    }
}

TEST(Cli, ParallelUploadsFinishByteExactAndAFaultyDeviceFailsAlone) {
    const Bytes image = sim::makeAppImage(40000, 7);
    test::TempFile file(image);
    test::TempFile log({}, ".log");
    struct Port {
        const char* fault;
        const char* result;
        uint16_t code;
    };
    const Port ports[] = {
        {"none", "finished", 0},
        {"bad-status", "failed", protocol::kSegmentStatus + 3},
        {"none", "finished", 0},
        {"none", "finished", 0},
    };
    std::vector<std::unique_ptr<sim::PtySimulator>> devices;
    std::vector<std::string> args = {"--file", file.path(), "--baud",
                                     "921600", "--log",     log.path()};
    for (const auto& p : ports) {
        devices.push_back(startDevice(image, p.fault));
        args.insert(args.end(), {"--port", devices.back()->slavePath()});
    }
    // And a port that does not exist.
    const std::string missing = "/dev/quillet-no-such-port";
    args.insert(args.end(), {"--port", missing});
    Cli cli(args);
    ASSERT_EQ(cli.wait(), 1) << cli.err();

    const std::string out = cli.out();
    const std::string err = cli.err();
    for (size_t i = 0; i < devices.size(); ++i) {
        SCOPED_TRACE(ports[i].fault);
        const std::string port = devices[i]->slavePath();
        const std::string prefix = "[" + port + "] ";
        std::vector<std::string> mine;
        for (const auto& line : linesOf(out))
            if (line.rfind(prefix, 0) == 0) mine.push_back(line.substr(prefix.size()));
        const auto row = summaryRow(err, port);
        ASSERT_EQ(row.size(), 6u) << err;
        EXPECT_EQ(row[2], ports[i].result);
        EXPECT_EQ(row[3], std::to_string(ports[i].code));
        EXPECT_EQ(row[4], "305419896");
        if (ports[i].code == 0) {
            EXPECT_EQ(mine, kAppLog);
            expectImageReceived(*devices[i], image);
        } else {
            ASSERT_FALSE(mine.empty());
            EXPECT_EQ(mine.back(), "Error:" + std::to_string(ports[i].code));
            EXPECT_NE(err.find(prefix + "Error 2307: The device rejected a segment with its "
                                        "status 3."),
                      std::string::npos);
        }
    }
    // Every stdout line belongs to a port; the log file holds the same lines
    // and the run's first and last line.
    for (const auto& line : linesOf(out)) EXPECT_EQ(line[0], '[') << line;
    EXPECT_EQ(linesOf(readText(log.path())).size(), linesOf(out).size() + 2);

    EXPECT_NE(out.find("[" + missing + "] Error:100"), std::string::npos);
    EXPECT_EQ(summaryRow(err, missing)[3], "100");
    EXPECT_NE(err.find("[" + missing + "] There is no port " + missing), std::string::npos);
    EXPECT_NE(err.find("The system said: "), std::string::npos);
}

TEST(Cli, RepeatUploadsToOneBoardAfterAnother) {
    const Bytes image = sim::makeAppImage(5000, 3);
    test::TempFile file(image);
    auto device = startDevice(image, "none", /*powerOnAgain=*/true);
    Cli cli({"--port", device->slavePath(), "--file", file.path(), "--repeat", "3"});
    ASSERT_EQ(cli.wait(), 0) << cli.err();
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), kAppLog.begin(), kAppLog.end());
    EXPECT_EQ(linesOf(cli.out()), expected);
    // The final restart may still be on its way to the device when the program ends.
    EXPECT_TRUE(device->waitForUploads(3, 20s)) << device->uploadsCompleted();
    EXPECT_EQ(device->uploadsCompleted(), 3);
    for (size_t u = 0; u < 3; ++u) expectImageReceived(*device, image, u);
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(summaryRow(cli.err(), device->slavePath(), n)[2], "finished");
}

TEST(Cli, CtrlCWhileWaitingForTheNextBoardEndsAtOnce) {
    const Bytes image = sim::makeAppImage(5000);
    test::TempFile file(image);
    auto device = startDevice(image);  // one board, then nothing
    Cli cli({"--port", device->slavePath(), "--file", file.path(), "--repeat"});
    // The board's outcome shown, the port goes on to wait for the next one.
    ASSERT_TRUE(cli.waitForOut("Finished.\n", 20s)) << cli.out();
    const auto sent = Clock::now();
    cli.signal(SIGINT);
    ASSERT_EQ(cli.wait(20s), 130) << cli.err();  // interrupted, whatever the boards did
    EXPECT_LT(Clock::now() - sent, 3s);
    EXPECT_EQ(cli.out().find("Error:"), std::string::npos) << cli.out();
    EXPECT_EQ(summaryRow(cli.err(), device->slavePath())[2], "finished");
    EXPECT_TRUE(summaryRow(cli.err(), device->slavePath(), 2).empty());
}

TEST(Cli, CtrlCDuringAnUploadLetsItFinish) {
    const Bytes image = sim::makeAppImage(131072);  // about 1.4 s on the line
    test::TempFile file(image);
    auto device = startDevice(image, "none", /*powerOnAgain=*/true, /*baud=*/921600);
    Cli cli({"--port", device->slavePath(), "--file", file.path(), "--repeat"});
    ASSERT_TRUE(device->waitFor(
        [](const sim::HostSeen& r) {
            return !r.uploads.empty() && r.uploads[0].requests.size() > 10;
        },
        20s))
        << cli.out() << cli.err();
    cli.signal(SIGINT);
    ASSERT_EQ(cli.wait(20s), 130) << cli.err();
    EXPECT_EQ(linesOf(cli.out()), kAppLog);
    expectImageReceived(*device, image);
    EXPECT_NE(cli.err().find("stopping after the upload under way"), std::string::npos);
    // The next board (powered on again) was left alone. The final restart may
    // still be on its way to the device when the program ends.
    EXPECT_TRUE(device->waitForUploads(1, 20s));
    const sim::HostSeen record = device->record();
    EXPECT_EQ(record.uploadsCompleted(), 1);
    if (record.uploads.size() > 1) {
        EXPECT_TRUE(record.uploads[1].commands.empty());
    }
}

TEST(Cli, BadArgumentsOpenNothing) {
    const Bytes image = sim::makeAppImage(1000);
    test::TempFile file(image);
    auto device = startDevice(image);
    const std::string port = device->slavePath();
    const std::string log = "/tmp/quillet-cli-test-never.log";
    std::remove(log.c_str());
    const std::vector<std::vector<std::string>> cases = {
        {"--port", port, "--file", file.path(), "--baud", "9600"},
        {"--port", port, "--file", file.path(), "--bogus"},
        {"--port", port, "--port", port, "--file", file.path()},
        {"--port", port, "--file", file.path(), "--repeat", "0"},
        {"--port", port},
        {"--file", file.path()},
        {"--port", port, "--file", file.path(), "--log"},
    };
    for (auto args : cases) {
        args.insert(args.end(), {"--log", log});
        Cli cli(args);
        EXPECT_EQ(cli.wait(), 2);
        EXPECT_EQ(cli.out(), "");
        EXPECT_NE(cli.err().find("usage:"), std::string::npos);
    }
    EXPECT_NE(::access(log.c_str(), F_OK), 0) << "the log file was created";
    EXPECT_TRUE(nothingReachesTheDevice(*device));
}

// One device under two names would find itself "in use by another program";
// the run says what is wrong instead, before any port is opened.
TEST(Cli, TheSameDeviceGivenTwiceIsRefused) {
    const Bytes image = sim::makeAppImage(1000);
    test::TempFile file(image);
    auto device = startDevice(image);
    const std::string port = device->slavePath();
    test::TempFile linkFile({}, ".link");  // removed at the end
    const std::string link = linkFile.path();
    ::unlink(link.c_str());
    ASSERT_EQ(::symlink(port.c_str(), link.c_str()), 0);
    const std::pair<std::string, std::string> names[] = {
        {port, port.substr(5)},  // /dev/pts/N and pts/N
        {port, link},
    };
    for (const auto& [first, second] : names) {
        Cli cli({"--port", first, "--port", second, "--file", file.path()});
        EXPECT_EQ(cli.wait(), 2);
        EXPECT_EQ(cli.err(), "quillet-cli: " + first + " and " + second +
                                 " are the same device: give each port once.\n");
        EXPECT_EQ(cli.out(), "");
    }
    EXPECT_TRUE(nothingReachesTheDevice(*device));
}

// A boot image that the device stops taking says what that means for the
// board and what to do with it.
TEST(Cli, ABootImageCutByTheDeviceSaysTheBootloaderMayBeHalfUpdated) {
    const Bytes image = sim::makeBootImage(3000, 2000);
    test::TempFile file(image);
    auto device = startDevice(image, "short-request");
    Cli cli({"--port", device->slavePath(), "--file", file.path(), "--yes"});
    EXPECT_EQ(cli.wait(), 1);
    EXPECT_EQ(linesOf(cli.out()).back(), "Error:7");
    EXPECT_NE(cli.err().find("Error 7: The device stopped in the middle of a data request. The "
                             "bootloader may be half-updated: set the board aside (do not ship "
                             "it) and send the boot image again at once"),
              std::string::npos)
        << cli.err();
}

std::string collapsed(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string w; in >> w;) out += (out.empty() ? "" : " ") + w;
    return out;
}

TEST(Cli, HelpIsQuickAndExplainsEveryCode) {
    // The code list follows describeError: every code it knows, and no other.
    for (int code = 1; code <= protocol::kSegmentStatus + 255; ++code) {
        const bool listed =
            std::find(kErrorCodes.begin(), kErrorCodes.end(), code) != kErrorCodes.end() ||
            code > protocol::kSegmentStatus;
        EXPECT_EQ(listed, protocol::describeError(code) != "Unknown error.") << code;
    }
    const auto started = Clock::now();
    Cli cli({"--help"});
    ASSERT_EQ(cli.wait(), 0);
    EXPECT_LT(Clock::now() - started, 2s);
    const std::string help = collapsed(cli.out());
    for (const uint16_t code : kErrorCodes)
        EXPECT_NE(help.find(std::to_string(code) + " " + collapsed(protocol::describeError(code, false, protocol::FrontEnd::CommandLine))),
                  std::string::npos)
            << code;
    // The manual page carries the same table.
    std::string page;
    for (auto line : linesOf(readText(QUILLET_MAN))) {
        if (line.rfind(".B ", 0) == 0 || line.rfind(".SH ", 0) == 0)
            line = line.substr(line.find(' ') + 1);
        if (!line.empty() && line[0] == '.') continue;
        for (size_t at; (at = line.find("\\-")) != std::string::npos;) line.erase(at, 1);
        page += line + "\n";
    }
    page = collapsed(page);
    for (const uint16_t code : kErrorCodes)
        EXPECT_NE(page.find(std::to_string(code) + " " + collapsed(protocol::describeError(code, false, protocol::FrontEnd::CommandLine))),
                  std::string::npos)
            << "manual page, code " << code;
    for (const char* part :
         {"SYNOPSIS", "--port", "--baud", "--file", "--yes", "--log", "--report", "--repeat",
          "--count", "--timeout", "--list-ports", "--version", "EXIT STATUS", "ENVIRONMENT",
          "QUILLET_PORT_DIR", "2305-2559", "EXAMPLES", "--db", "--history", "--sync", "QUILLET_DB"}) {
        EXPECT_NE(help.find(part), std::string::npos) << part;
        EXPECT_NE(page.find(part), std::string::npos) << "manual page: " << part;
    }
    // Both give the same exit statuses.
    for (const char* status : {"0 Every board finished", "1 A board failed", "2 Bad arguments",
                               "3 A port could not be opened", "4 A record or a log line could not be written",
                               "130 Stopped by Ctrl-C"}) {
        EXPECT_NE(help.find(status), std::string::npos) << status;
        EXPECT_NE(page.find(status), std::string::npos) << "manual page: " << status;
    }
}

}  // namespace
}  // namespace quillet::cli
