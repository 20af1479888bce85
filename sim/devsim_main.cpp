// quillet-devsim: a simulated device on a pseudo-terminal, for trying the
// uploader by hand or from scripts. Prints the port path first, then a line
// per completed upload; runs until SIGINT or SIGTERM.
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "sim/FaultNames.h"
#include "sim/Image.h"
#include "sim/PtySimulator.h"

namespace {

using quillet::sim::Scenario;

// The option list; usage() prints the fault names from faultUsage() right after it, which is why
// the text ends with "NAME is one of".
const char kUsage[] =
    "usage: quillet-devsim [options]\n"
    "       quillet-devsim --make-image app|boot OUT.cry [--size N] [--seed N]\n"
    "         --size: the whole file in bytes (a boot image's 16-byte header included),\n"
    "         at most 131072, the most a device takes\n"
    "  --version TEXT        bootloader version          --serial N     serial number\n"
    "  --app NAME            installed application       --new-app NAME name after upload\n"
    "  --image FILE          image the host will send (segment lengths, comparison)\n"
    "  --block N             request block size          --order seq|shuffle|overlap|repeat\n"
    "  --baud N              line pacing (0: none)       --status N     segment status byte\n"
    "  --power-on-delay MS   delay before the first 'Z'  --seed N\n"
    "  --repeat              power on again after the final RESTART\n"
    "  --serial-step         every power-on after the first is another board, its serial\n"
    "                        number one more (each upload line then ends with it)\n"
    "  --idle-reset MS       power on again after MS without traffic\n"
    "  --publish NAME        link NAME in the port folder --path-file FILE write the path there\n"
    "  --master-fd N         serve the pseudo-terminal whose master side is open as descriptor N\n"
    "  --catch-times         per power-on: when the sync byte was read and '$' sent\n"
    "  --fault NAME          --fault-ms MS (late-ready, chatter); NAME is one of\n";

// Writes the problem (if any) and the whole usage text to stderr, then exits with status 2; --help
// passes an empty problem and so also ends with 2.
[[noreturn]] void usage(const std::string& problem) {
    if (!problem.empty()) std::cerr << "quillet-devsim: " << problem << "\n";
    std::cerr << kUsage << quillet::sim::faultUsage();
    std::exit(2);
}

unsigned long number(const std::string& text) {
    char* end = nullptr;
    // Base 0 takes decimal, 0x-prefixed hex and 0-prefixed octal, so "0x10" gives 16 and "010"
    // gives 8; empty text or any trailing character ends the program through usage().
    const unsigned long value = std::strtoul(text.c_str(), &end, 0);
    if (text.empty() || *end) usage("not a number: " + text);
    return value;
}

std::vector<uint8_t> readFile(const std::string& path) {
    // A file that cannot be opened ends the program here; otherwise every byte is read as binary,
    // with no newline translation.
    std::ifstream in(path, std::ios::binary);
    if (!in) usage("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), {}};
}

int makeImage(const std::string& kind, const std::string& out, unsigned long size, uint32_t seed) {
    std::vector<uint8_t> image;
    // Only images the front ends take: the size is the whole file's.
    if (size > 131072) usage("--size: at most 131072 bytes (the whole file)");
    if (kind == "app") {
        image = quillet::sim::makeAppImage(size ? size : 8192, seed);
    } else if (kind == "boot") {
        if (size && size < 18) usage("--size: a boot image needs at least 18 bytes");
        // The body is the file minus its 16-byte header. It is split two thirds and one third
        // between makeBootImage's first two arguments: the default 6144 gives 4096 and 2048, and
        // --size 18 gives a body of 2, split into 2 and 0.
        const unsigned long body = size ? size - 16 : 6144;
        image = quillet::sim::makeBootImage(body - body / 3, body / 3, seed);
    } else {
        usage("--make-image takes app or boot");
    }
    std::ofstream file(out, std::ios::binary);
    file.write(reinterpret_cast<const char*>(image.data()), image.size());
    // The flush result catches both a file that failed to open and a failed write, since either
    // leaves the stream failed.
    if (!file.flush()) usage("cannot write " + out);
    std::cout << out << ": " << image.size() << " bytes\n";
    return 0;
}

// `serial`: the board's serial number, said at the end when there is one.
void summarise(int index, const quillet::sim::UploadSeen& upload,
               const std::vector<uint8_t>& image, std::optional<uint32_t> serial) {
    const auto layout = quillet::sim::splitImage(image);
    // Equality starts true only when there is an image and the segment counts match; the loop then
    // requires each segment's marker and bytes to match in order.
    bool same = !image.empty() && layout.segments.size() == upload.segments.size();
    size_t bytes = 0;
    std::string parts;
    for (size_t i = 0; i < upload.segments.size(); ++i) {
        const auto& s = upload.segments[i];
        bytes += s.data.size();
        char part[64];
        std::snprintf(part, sizeof part, " [0x%02X: %zu bytes, status %u]", s.marker, s.data.size(),
                      s.status);
        parts += part;
        same = same && i < layout.segments.size() && s.marker == layout.segments[i].marker &&
               s.data == layout.segments[i].data;
    }
    // One line per completed upload, for example "upload 1: 1 segment(s) [0x01: 1024 bytes, status
    // 0], 1024 bytes, equal to the image", followed by ", serial N" when a serial is given.
    std::cout << "upload " << index << ": " << upload.segments.size() << " segment(s)" << parts
              << ", " << bytes << " bytes, "
              << (image.empty() ? "no image to compare"
                  : same        ? "equal to the image"
                                : "DIFFERENT from the image")
              << (serial ? ", serial " + std::to_string(*serial) : std::string()) << std::endl;
}

}  // namespace

// Parses the options. It then either writes an image and exits, or runs the simulator until SIGINT
// or SIGTERM, checking for news every 250 ms.
int main(int argc, char** argv) {
    Scenario scenario;
    std::string publishName, pathFile, makeKind, makeOut, imagePath;
    unsigned long size = 0;
    int masterFd = -1;
    bool catchTimes = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Consumes the next argument by advancing i, so the loop skips it; an option given last
        // with no value ends the program through usage().
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--version")
            scenario.version = value();
        else if (arg == "--serial") {
            const auto n = number(value());
            // Stored least significant byte first: --serial 0x12345678 gives 78 56 34 12, the
            // layout of Scenario's default serial.
            scenario.serial = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8),
                               static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 24)};
        } else if (arg == "--app")
            scenario.appName = value();
        else if (arg == "--new-app")
            scenario.newAppName = value();
        else if (arg == "--image")
            imagePath = value();
        else if (arg == "--block")
            scenario.blockSize = static_cast<uint16_t>(number(value()));
        else if (arg == "--order") {
            const std::string order = value();
            using quillet::sim::RequestOrder;
            if (order == "seq")
                scenario.order = RequestOrder::Sequential;
            else if (order == "shuffle")
                scenario.order = RequestOrder::Shuffled;
            else if (order == "overlap")
                scenario.order = RequestOrder::Overlapping;
            else if (order == "repeat")
                scenario.order = RequestOrder::Repeated;
            else
                usage("unknown order " + order);
        } else if (arg == "--baud")
            scenario.baud = number(value());
        else if (arg == "--status")
            scenario.segmentStatus.assign(2, number(value()));
        else if (arg == "--fault") {
            const std::string name = value();
            // --fault replaces the whole plan but keeps any --fault-ms given before it, so the two
            // options work in either order.
            const double ms = scenario.fault.ms;
            const auto plan = quillet::sim::parseFault(name);
            if (!plan) usage("unknown fault " + name);
            scenario.fault = *plan;
            scenario.fault.ms = ms;
        } else if (arg == "--fault-ms")
            scenario.fault.ms = number(value());
        else if (arg == "--power-on-delay")
            scenario.powerOnDelayMs = number(value());
        else if (arg == "--idle-reset")
            scenario.idleResetMs = number(value());
        else if (arg == "--seed")
            scenario.seed = number(value());
        else if (arg == "--repeat")
            scenario.powerOnAgain = true;
        else if (arg == "--serial-step")
            scenario.newSerialEachPowerOn = true;
        else if (arg == "--catch-times")
            catchTimes = true;
        else if (arg == "--publish")
            publishName = value();
        else if (arg == "--path-file")
            pathFile = value();
        else if (arg == "--master-fd")
            masterFd = static_cast<int>(number(value()));
        else if (arg == "--make-image") {
            makeKind = value();
            makeOut = value();
        } else if (arg == "--size")
            size = number(value());
        else if (arg == "--help" || arg == "-h")
            usage("");
        else
            usage("unknown option " + arg);
    }
    // --make-image works on its own: of the other options, only --seed and --size affect it.
    if (!makeKind.empty()) return makeImage(makeKind, makeOut, size, scenario.seed);
    if (!imagePath.empty()) scenario.image = readFile(imagePath);

    // Signals wait for sigtimedwait() below, in every thread.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // Blocked before start() creates the simulator's thread, which inherits the mask. The signals
    // stay pending for sigtimedwait() instead of ending the process, so the final tell() and
    // stop() still run.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    try {
        // Copied before the scenario is moved into the simulator, because summarise and the serial
        // numbering still need them.
        const std::vector<uint8_t> image = scenario.image;
        const bool stepped = scenario.newSerialEachPowerOn;
        uint32_t firstSerial = 0;
        // Reads the serial bytes last to first, so {0x78, 0x56, 0x34, 0x12} gives 0x12345678; any
        // bytes beyond the first four are shifted out.
        for (size_t b = scenario.serial.size(); b-- > 0;)
            firstSerial = firstSerial << 8 | scenario.serial[b];
        // With --master-fd, the simulator takes ownership of that descriptor rather than opening a
        // pseudo-terminal of its own.
        auto made = masterFd >= 0
                        ? std::make_unique<quillet::sim::PtySimulator>(std::move(scenario), masterFd)
                        : std::make_unique<quillet::sim::PtySimulator>(std::move(scenario));
        quillet::sim::PtySimulator& sim = *made;
        if (!publishName.empty()) sim.publish(publishName);
        if (!pathFile.empty()) {
            // The path file is written before start(), so a script waiting for it can open the
            // port at once.
            std::ofstream(pathFile) << sim.slavePath() << "\n";
        }
        // endl flushes, so a reader of stdout gets the path as the first line, before any upload
        // line.
        std::cout << sim.slavePath() << std::endl;
        sim.start();
        int reported = 0;
        size_t next = 0;  // the first power-on not yet told in full
        const timespec tick{0, 250'000'000};
        size_t caught = 0;  // power-ons whose catch was told
        // What came since the last look; also once more at the end, so that
        // a board finished just before a stop is told too.
        const auto tell = [&] {
            if (catchTimes) {
                for (const auto& c : sim.catchTimes(caught)) {
                    std::printf("power-on %zu: sync byte read at %.3f ms, '$' sent at %.3f ms "
                                "(steady clock)\n",
                                c.powerOn + 1, c.syncReadMs, c.answeredMs);
                    // Advancing past each reported power-on means the next call asks only for
                    // later ones, so each catch is printed once.
                    caught = c.powerOn + 1;
                }
                std::fflush(stdout);
            }
            // Nothing to tell when no upload has completed since the last look and at most the
            // newest power-on is still unfinished.
            if (sim.uploadsCompleted() == reported && sim.powerOns() <= next + 1) return;
            // One power-on at a time: the whole record grows board after board.
            const size_t powerOns = sim.powerOns();
            for (size_t i = next; i < powerOns; ++i) {
                // upload(i) returns this power-on's record alone, which avoids copying every
                // board's bytes on each tick.
                const auto upload = sim.upload(i);
                if (upload.completed) {
                    std::optional<uint32_t> serial;
                    // With --serial-step, board i (counted from 0) has the first serial plus i,
                    // matching the simulator's one-more-per-power-on rule.
                    if (stepped) serial = firstSerial + static_cast<uint32_t>(i);
                    // reported counts completed uploads, so the lines are numbered 1, 2, ... no
                    // matter how many power-ons ended unfinished.
                    summarise(++reported, upload, image, serial);
                } else if (i + 1 == powerOns) {
                    // The newest power-on may still finish, so next is left on it and it is
                    // examined again on the next call.
                    break;  // still going
                } else if (!upload.commands.empty() && upload.segments.empty()) {
                    // Powered on again (--idle-reset) after a host that
                    // identified the device and then sent nothing more.
                    std::cout << "power-on " << i + 1
                              << ": identified, then left in the bootloader (no segment, no "
                                 "restart): the application untouched"
                              << std::endl;
                }
                // An earlier unfinished power-on that had no commands, or that had segments, is
                // passed over without a line.
                next = i + 1;
            }
        };
        while (sigtimedwait(&stopSignals, nullptr, &tick) < 0) tell();
        tell();
        // Joins the simulator's thread and removes any published link before the process exits
        // with status 0.
        sim.stop();
    } catch (const std::exception& e) {
        // Reached when the pseudo-terminal cannot be opened or publish() refuses the name; the
        // program then exits with status 1.
        std::cerr << "quillet-devsim: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
