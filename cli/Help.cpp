/*
 * Builds the short usage text and the full manual-style help. The error-code section is generated,
 * not written out: each code in kErrorCodes gets its describeError text, wrapped to 100 columns
 * beneath an 18-column lead, and one final entry covers the whole range of segment-status codes.
 * The rest of the help is fixed text joined around that table, so a change to an error description
 * appears in the help without editing it here.
 */
#include "cli/Help.h"

#include "protocol/UploadError.h"

namespace quillet::cli {

using namespace protocol;

// The order of this list is the order of the help's error table, and a code left out of it does
// not appear there.
const std::vector<uint16_t> kErrorCodes = {
    kNoReadyMarker,   kNoVersion,      kNoSerialOrName, kNoInfo,           kSelectFailed,
    kWrongEcho,       kShortRequest,   kNoStatus,       kNoNewName,        kNoBootSyncMarker,
    kNoBootSyncAck,   kNoBootVersion,  kNoUpdaterAck,   kNoUpdaterVersion, kNoSyncAck,
    kImageUnreadable, kImageTooLarge,  kImageEmpty,     kBootHeaderShort,  kBootSegmentsOutside,
    kRequestOutside,  kPortOpenFailed,
};

namespace {

// Wraps `text` at 100 columns, every line indented by `indent` spaces but the
// first, which continues after a lead of that width.
std::string wrap(const std::string& text, size_t indent) {
    // column starts at indent because the first line continues after a lead of that width, so each
    // line, the first included, holds at most 100 characters unless a single word is longer.
    constexpr size_t kWidth = 100;
    std::string out;
    size_t column = indent;
    size_t start = 0;
    while (start < text.size()) {
        // Words are split on single spaces. Two spaces in a row yield an empty word, which still
        // adds one space, so the spacing survives.
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // The first word on a line is never moved down, even when it alone exceeds the width.
        // Otherwise, at column 95 a 6-letter word gives 95 + 1 + 6 = 102 > 100, so it starts a new
        // line at column indent.
        if (column > indent && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // After the last word, end is text.size(), so start moves past the end and the loop stops.
        start = end + 1;
    }
    return out + "\n";
}

std::string codeTable() {
    std::string table;
    for (const uint16_t code : kErrorCodes) {
        // Code 100 gives a 10-character lead; resize pads it with spaces to 18 so that every
        // description starts in the same column.
        std::string lead = "       " + std::to_string(code);
        lead.resize(18, ' ');
        table += lead + wrap(describeError(code), 18);
    }
    // "The device rejected a segment with its status 1." without the number.
    std::string status = describeError(kSegmentStatus + 1);
    // Everything from the last space on, which holds the status number, is cut off, and the rule
    // for mapping any code in the range to its status is appended.
    status = status.substr(0, status.rfind(' ')) + " (code minus 2304; 2305 is status 1).";
    // This lead, 7 spaces, the 9-character range and 2 spaces, is exactly 18 characters, matching
    // the wrap indent used for every other row.
    table += "       2305-2559  " + wrap(status, 18);
    return table;
}

}  // namespace

// Its lines match the SYNOPSIS section of helpText(), so the two must be changed together.
std::string usageLine() {
    return "usage: quillet-cli --port PORT [--port PORT]... --file IMAGE [--baud RATE] [--yes]\n"
           "                  [--log FILE] [--repeat [N]]\n"
           "       quillet-cli --list-ports\n"
           "       quillet-cli --help\n";
}

// codeTable() is rebuilt on each call and spliced between the ERROR CODES heading and the
// examples. Everything else is literal text.
std::string helpText() {
    return "NAME\n"
           "       quillet-cli - upload a firmware image through a device's serial bootloader\n"
           "\n"
           "SYNOPSIS\n"
           "       quillet-cli --port PORT [--port PORT]... --file IMAGE [--baud RATE] [--yes]\n"
           "                   [--log FILE] [--repeat [N]]\n"
           "       quillet-cli --list-ports\n"
           "       quillet-cli --help\n"
           "\n"
           "DESCRIPTION\n"
           "       Uploads IMAGE (.cry) into the device on each PORT. Start the program, then\n"
           "       power the device on: its bootloader is caught as it starts (within about 8 s).\n"
           "       The device's identity is logged, then it pulls the image. An application\n"
           "       image ends with the new application's name; a boot image (first byte 0x80 or\n"
           "       more) replaces the bootloader itself and is only sent with --yes.\n"
           "\n"
           "       With several --port options the same image goes to every port at once, each\n"
           "       port on its own; one port failing does not disturb the others.\n"
           "\n"
           "OPTIONS\n"
           "       --port PORT    Port name (ttyUSB0, COM3) or device path. Give it more than\n"
           "                      once to upload to several devices in parallel.\n"
           "       --file IMAGE   The update image, at most 131072 bytes.\n"
           "       --baud RATE    115200, 256000, 921600 or 4000000 (default 4000000).\n"
           "       --yes          Confirm a boot upgrade. Without it a boot image is declined\n"
           "                      (\"Boot Upgrade Canceled!\") and nothing is sent.\n"
           "       --log FILE     Also append every log line to FILE, as\n"
           "                      2026-12-13T10:00:00.123 [ttyUSB0] Device connected.\n"
           "                      (local time, milliseconds, the port as given).\n"
           "       --repeat [N]   After an upload ends, finished or failed, start the next one\n"
           "                      on the same port, for the next board; stop after N uploads\n"
           "                      per port, or without N when Ctrl-C is pressed. Waiting in\n"
           "                      vain for a board (Error:1) does not count as an upload; a\n"
           "                      port that cannot be opened (Error:100) stops repeating.\n"
           "       --list-ports   Print the system's serial ports, one per line, and exit.\n"
           "       -h, --help     Print this text and exit.\n"
           "\n"
           "OUTPUT\n"
           "       Standard output carries exactly the log lines of the uploads, one per line;\n"
           "       with several ports each line starts with \"[PORT] \". Standard error carries\n"
           "       the rest: after an \"Error:N\" line what the code means (for 100 why the port\n"
           "       did not open, and the system's own words); a progress line (bar, percentage,\n"
           "       bytes, rate) when standard error is a terminal; and, with several ports or\n"
           "       --repeat, a summary table at the end: port, upload number, result (finished,\n"
           "       failed, cancelled), error code, serial number, seconds.\n"
           "\n"
           "CTRL-C\n"
           "       A running upload is never cut short by the first Ctrl-C (or SIGTERM): the\n"
           "       uploads under way finish, no new one starts, and ports still waiting for a\n"
           "       device stop waiting at once. During a boot update a warning says that\n"
           "       stopping now may damage the device for good. A second Ctrl-C exits at once,\n"
           "       also in the middle of an upload.\n"
           "\n"
           "EXIT STATUS\n"
           "       0      Every upload finished (\"Finished.\" logged).\n"
           "       1      An upload failed, was cancelled, or a boot upgrade was declined; also\n"
           "              after an exit forced by a second Ctrl-C.\n"
           "       2      Bad arguments, or the log file cannot be opened; no port was opened.\n"
           "\n"
           "ERROR CODES\n"
           "       A failed upload ends with the log line Error:N.\n"
           "\n" +
           codeTable() +
           "\n"
           "EXAMPLES\n"
           "       Application image at 921600 baud:\n"
           "           quillet-cli --port ttyUSB0 --baud 921600 --file update.cry\n"
           "\n"
           "       Boot image, confirmed in advance:\n"
           "           quillet-cli --port ttyUSB0 --file boot.cry --yes\n"
           "\n"
           "       Production line with four fixtures: every board plugged in and powered on is\n"
           "       programmed, until Ctrl-C; everything is kept in a log file:\n"
           "           quillet-cli --port ttyUSB0 --port ttyUSB1 --port ttyUSB2 --port ttyUSB3 \\\n"
           "                       --baud 921600 --file update.cry --repeat --log line1.log\n"
           "\n"
           "       In a script, ten boards on one fixture:\n"
           "           quillet-cli --port ttyUSB0 --file update.cry --repeat 10 || echo failed\n";
}

}  // namespace quillet::cli
