#include "cli/arguments/Help.h"

#include "cli/outputs/ErrorText.h"
#include "protocol/UploadError.h"

namespace quillet::cli {

using namespace protocol;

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
    constexpr size_t kWidth = 100;
    std::string out;
    size_t column = indent;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        if (column > indent && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        start = end + 1;
    }
    return out + "\n";
}

std::string codeTable() {
    std::string table;
    for (const uint16_t code : kErrorCodes) {
        std::string lead = "       " + std::to_string(code);
        lead.resize(18, ' ');
        table += lead + wrap(describeCode(code), 18);
    }
    // "... with its status 1. ..." without the number.
    std::string status = describeError(kSegmentStatus + 1);
    const size_t one = status.find(" 1.");
    status.replace(one, 3, " (code minus 2304; 2305 is status 1).");
    table += "       2305-2559  " + wrap(status, 18);
    table += "\n       " + wrap(bootImageNote(), 7);
    return table;
}

}  // namespace

std::string bootImageNote() {
    // The words that a boot image adds to code 7 (and to 5, 6, 8 and 2305-2559).
    const std::string plain = describeCode(kShortRequest);
    const std::string boot = describeCode(kShortRequest, true);
    const std::string stopped = plain.substr(0, plain.find('.') + 1);
    return "During a boot image's transfer, codes 5 to 8 and 2305-2559 end instead with:" +
           boot.substr(stopped.size());
}

std::string usageLine() {
    return "usage: quillet-cli --port PORT [--port PORT]... --file IMAGE [--baud RATE] [--yes]\n"
           "                  [--log FILE] [--report FILE]\n"
           "                  [--repeat [N] [--count N] [--timeout SECONDS]]\n"
           "       quillet-cli --list-ports\n"
           "       quillet-cli --help | --version\n";
}

std::string helpText() {
    return "NAME\n"
           "       quillet-cli - upload a firmware image through a device's serial bootloader\n"
           "\n"
           "SYNOPSIS\n"
           "       quillet-cli --port PORT [--port PORT]... --file IMAGE [--baud RATE] [--yes]\n"
           "                   [--log FILE] [--report FILE]\n"
           "                   [--repeat [N] [--count N] [--timeout SECONDS]]\n"
           "       quillet-cli --list-ports\n"
           "       quillet-cli --help | --version\n"
           "\n"
           "DESCRIPTION\n"
           "       Uploads IMAGE (.cry) into the device on each PORT. Start the program, then\n"
           "       power the device on: its bootloader is caught as it starts (within about 8 s).\n"
           "       The device's identity is logged, then it pulls the image. An application\n"
           "       image ends with the new application's name; a boot image (first byte 0x80 or\n"
           "       more) replaces the bootloader itself and is only sent with --yes.\n"
           "\n"
           "       The image is checked before any port is opened: a file that cannot be read,\n"
           "       is not a regular file (a folder, a FIFO, a device), is empty, larger than\n"
           "       131072 bytes, a boot image with a bad header, or a boot image without --yes\n"
           "       ends the program with status 2 and one line saying why.\n"
           "\n"
           "       With several --port options the same image goes to every port at once, each\n"
           "       port on its own; one port failing does not disturb the others.\n"
           "\n"
           "OPTIONS\n"
           "       Options take their value as --opt VALUE or --opt=VALUE; an option that takes\n"
           "       one value may be given once.\n"
           "       --port PORT    Port name (ttyUSB0, COM3) or device path. Give it more than\n"
           "                      once to upload to several devices in parallel.\n"
           "       --file IMAGE   The update image, at most 131072 bytes.\n"
           "       --baud RATE    115200, 256000, 921600 or 4000000 (default 4000000).\n"
           "       --yes          Confirm a boot upgrade. Without it a boot image is refused\n"
           "                      before any port is opened.\n"
           "       --log FILE     Also append every log line to FILE, as\n"
           "                      2026-12-13T10:00:00.123 [ttyUSB0] Device connected.\n"
           "                      (local time, milliseconds, the port as given). The run's own\n"
           "                      lines read \"<time> quillet-cli: ...\": the first gives the\n"
           "                      program's version, the command line and the image's size and\n"
           "                      SHA-256; the last how the run ended.\n"
           "       --report FILE  Append one record per board to FILE: a JSON object a line\n"
           "                      (see RECORDS).\n"
           "       --repeat [N]   Production line: after a board's upload ends, finished or\n"
           "                      failed, wait for the next board on the same port; stop after\n"
           "                      N boards per port, or without N at Ctrl-C, --count or\n"
           "                      --timeout. A port waiting for a board writes nothing; a port\n"
           "                      that goes away (a USB adapter unplugged or starting over) is\n"
           "                      waited for until it comes back. A port that cannot be\n"
           "                      opened at the start is not tried again.\n"
           "       --count N      With --repeat: stop after N boards in all ports together.\n"
           "       --timeout SECONDS\n"
           "                      With --repeat: stop once no board has been under way for\n"
           "                      SECONDS.\n"
           "       --list-ports   Print the system's serial ports, one per line, and exit.\n"
           "       -h, --help     Print this text and exit.\n"
           "       --version      Print the program's version and exit.\n"
           "\n"
           "OUTPUT\n"
           "       Standard output carries exactly the log lines of the uploads, one per line;\n"
           "       with several ports each line starts with \"[PORT] \". Standard error carries\n"
           "       the rest: after an \"Error:N\" line what the code means (for 100 why the port\n"
           "       did not open, and the system's own words); a progress line (bar, percentage,\n"
           "       bytes, rate) when standard error is a terminal; and, with several ports or\n"
           "       --repeat, a summary table at the end: port, board number, result (finished,\n"
           "       failed, cancelled, cut), code, serial number, and seconds from \"Device\n"
           "       connected.\" to the end, then the count of boards.\n"
           "\n"
           "       Texts from the device and port names are escaped so that one entry stays one\n"
           "       line: a backslash becomes \\\\, line feed \\n, carriage return \\r, tab \\t,\n"
           "       any other control byte and any byte that is not valid UTF-8 \\xHH; the C1\n"
           "       controls U+0080-U+009F, the separators U+2028 and U+2029, and the\n"
           "       bidirectional controls U+202A-U+202E and U+2066-U+2069 \\uHHHH.\n"
           "\n"
           "       A reader that goes away from standard output (quillet-cli ... | head) ends no\n"
           "       upload: output stops there, the log file still gets every line.\n"
           "\n"
           "RECORDS\n"
           "       --report appends, for every board that answered, one line such as\n"
           "       {\"port\":\"ttyUSB0\",\"board\":1,\"start\":\"2026-12-13T09:00:00.123Z\",\n"
           "        "
           "\"end\":\"2026-12-13T09:00:02.456Z\",\"seconds\":2.333,\"result\":\"finished\",\n"
           "        \"code\":0,\"serial\":305419896,\"boot_version\":\"QBL 2.4.1\",\n"
           "        \"old_application\":\"Demo Application\",\"new_application\":\"New App\",\n"
           "        \"image\":\"update.cry\",\"image_size\":8000,\"image_sha256\":\"9f86...\",\n"
           "        \"program\":\"quillet-cli 0.0.1.2\"}\n"
           "       Times are UTC; start is \"Device connected.\"; seconds run from there to the\n"
           "       end. Boot images add updater_version and new_boot_version. What the device\n"
           "       did not tell is null.\n"
           "\n"
           "       result is finished (code 0), failed (code: the error code, see ERROR CODES),\n"
           "       cancelled (code 3001: ended without an error and without \"Finished.\") or\n"
           "       cut (code 3002: cut by a second interrupt). Only a finished board has code 0.\n"
           "\n"
           "SIGNALS\n"
           "       A running upload is never cut short by the first Ctrl-C, SIGTERM or SIGHUP (a\n"
           "       closed terminal): the uploads under way finish, no new one starts, and ports\n"
           "       still waiting for a device stop waiting at once. During a boot update a\n"
           "       warning says that stopping now may damage the device for good. A second\n"
           "       Ctrl-C (or SIGTERM) cuts the uploads under way: the summary is printed and\n"
           "       the log file ends with a line naming each cut upload and where it was cut.\n"
           "       SIGPIPE is ignored. On Windows, Ctrl-C and Ctrl-Break act as Ctrl-C, closing\n"
           "       the console as SIGHUP.\n"
           "\n"
           "EXIT STATUS\n"
           "       0      Every board finished (\"Finished.\" logged); with --repeat, also a run\n"
           "              that ended by --count or --timeout with no board failed.\n"
           "       1      A board failed, or its upload was cancelled; or a line could not be\n"
           "              written to the log or report file.\n"
           "       2      Bad arguments (the same device given twice under two names among\n"
           "              them), a bad image, or a log or report file that cannot be opened or\n"
           "              written; no port was opened.\n"
           "       3      A port could not be opened (and no board failed).\n"
           "       130    Stopped by Ctrl-C, SIGTERM or SIGHUP (see SIGNALS), whatever the "
           "boards'\n"
           "              results; the summary and the records tell them.\n"
           "\n"
           "ENVIRONMENT\n"
           "       QUILLET_PORT_DIR\n"
           "              Folder of published port links (as the device simulator makes them):\n"
           "              a PORT name found there leads to its link, and --list-ports lists\n"
           "              them. Default: $XDG_RUNTIME_DIR/quillet/ports, else\n"
           "              /tmp/quillet-<uid>/ports.\n"
           "       XDG_RUNTIME_DIR\n"
           "              See QUILLET_PORT_DIR.\n"
           "       TZ     The time zone of the log file's timestamps.\n"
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
           "       programmed until Ctrl-C, or until no board came for 10 minutes; everything\n"
           "       is kept in a log file and a record per board:\n"
           "           quillet-cli --port ttyUSB0 --port ttyUSB1 --port ttyUSB2 --port ttyUSB3 \\\n"
           "                       --baud 921600 --file update.cry --repeat --timeout 600 \\\n"
           "                       --log line1.log --report line1.jsonl\n"
           "\n"
           "       In a script, ten boards on one fixture:\n"
           "           quillet-cli --port ttyUSB0 --file update.cry --repeat 10 || echo failed\n";
}

}  // namespace quillet::cli
