/*
 * Builds the --help text and the usage line as plain text laid out like a manual page. The error
 * code table in it is made at run time by passing each code of kErrorCodes to describeError, so
 * its wording is the wording the program prints on failure, and wrap aligns each description at
 * column 18. Parts that differ between Windows and other systems come from constants chosen by
 * _WIN32 and are joined into helpText by concatenation. Headings are flush left and their bodies
 * indented seven spaces, the layout manPage reads to turn the help text into roff sections.
 */
#include "cli/arguments/Help.h"

#include "protocol/UploadError.h"

namespace quillet::cli {

using namespace protocol;

// Rows of the ERROR CODES table, printed in this order by codeTable; the segment status range has
// no entry here and is added by codeTable as a single row after them.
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
    // A word that would pass this column starts a new line, but a single word longer than the
    // space left is still put whole on its line, since a break only happens once the line already
    // holds a word.
    constexpr size_t kWidth = 100;
    std::string out;
    // The caller has already written `indent` columns of lead, so counting starts there; column ==
    // indent means the current line has no word yet, which is what both tests below check.
    size_t column = indent;
    size_t start = 0;
    while (start < text.size()) {
        // Words are split on single spaces only; the last word runs to the end of the text.
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        // Example with indent 18: after placing "ab" the column is 20; a next word "cd" needs 20 +
        // 1 + 2 = 23 columns, within 100, so a space and the word are appended and the column
        // becomes 23.
        if (column > indent && column + 1 + word.size() > kWidth) {
            out += "\n" + std::string(indent, ' ');
            column = indent;
        } else if (column > indent) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        // Skips the space; past the last word this goes beyond the size and ends the loop.
        start = end + 1;
    }
    // Every result ends in a line feed, so an empty text gives just "\n" and each call adds whole
    // lines to the table.
    return out + "\n";
}

// One row per code: a lead of seven spaces and the number, padded to 18 columns, then the
// description wrapped with continuation lines indented to 18, so every description starts in the
// same column.
std::string codeTable() {
    std::string table;
    for (const uint16_t code : kErrorCodes) {
        std::string lead = "       " + std::to_string(code);
        // For code 7 the lead is seven spaces and "7", eight characters, which resize pads with
        // ten spaces to 18; numbers of up to five digits fit, as 7 + 5 = 12.
        lead.resize(18, ' ');
        // wrap is given the lead's width, so its first line continues after the lead and later
        // lines are indented to match.
        table += lead + wrap(describeError(code, false, FrontEnd::CommandLine), 18);
    }
    // "... with its status 1. ..." without the number.
    std::string status = describeError(kSegmentStatus + 1);
    // The row stands for every segment status code, so the number of the one sample
    // (kSegmentStatus + 1) in its description is replaced by how to read any code of the range;
    // only the first " 1." is replaced.
    const size_t one = status.find(" 1.");
    // Three characters are replaced, the space, the digit and the period, and the replacement ends
    // with a period again.
    status.replace(one, 3, " (code minus 2304; 2305 is status 1).");
    // The range lead is exactly 18 characters (seven spaces, nine for the range, two spaces), so
    // it lines up with the padded leads of the rows above.
    table += "       2305-2559  " + wrap(status, 18);
    // A blank line, then the boot note indented to the body's seven columns rather than to 18,
    // since it belongs to the whole table and not to one code.
    table += "\n       " + wrap(bootImageNote(), 7);
    return table;
}

// What differs between the systems: port names, stopping, the environment and
// the examples (cmd on Windows, a POSIX shell elsewhere).
#ifdef _WIN32
constexpr const char* kPortOption =
    "       --port PORT    Port name (COM3, COM12) or device path (\\\\.\\COM3). Give it more\n"
    "                      than once to upload to several devices in parallel.\n"
    "                      usb:LOCATION or serial:NUMBER: the adapter in that USB socket\n"
    "                      or with that serial number (see --list-ports).\n";
// Port name used in the --log and RECORDS examples.
constexpr const char* kPort = "COM3";
// Empty here, so Windows' --log entry ends after "how the run ended."; helpText still ends the
// entry with its own line feed.
constexpr const char* kFileRule = "";
// Fills the parenthesis after "A reader that goes away" in OUTPUT.
constexpr const char* kPipeReader = "(a pipe closed early)";
constexpr const char* kSignals =
    "STOPPING\n"
    "       A running upload is never cut short by the first Ctrl-C or Ctrl-Break: the\n"
    "       uploads under way finish, no new one starts, and ports still waiting for a\n"
    "       device stop waiting at once. During a boot update a warning says that\n"
    "       stopping now may damage the device for good. A second Ctrl-C cuts the uploads\n"
    "       under way when it comes at least a second after the first was answered (a\n"
    "       quick double press counts as one): the summary is printed and the log file\n"
    "       ends with a line naming each cut upload and where it was cut. Closing the\n"
    "       console window (or logging\n"
    "       off) acts as the first Ctrl-C, but Windows ends the program a few seconds\n"
    "       later whatever it is doing: let an upload end before closing the window.\n";
// Completes EXIT STATUS 130's "Stopped by ...", pointing at the section kSignals adds on this
// system.
constexpr const char* kStopped = "Ctrl-C, Ctrl-Break or closing the console (see STOPPING)";
constexpr const char* kEnvironment =
    "ENVIRONMENT\n"
    "       TZ     The time zone of the log file's timestamps, when set; else Windows'.\n";
constexpr const char* kExamples =
    "EXAMPLES\n"
    "       Application image at 921600 baud:\n"
    "           quillet-cli --port COM3 --baud 921600 --file update.cry\n"
    "\n"
    "       Boot image, confirmed in advance, from a folder with spaces in its name:\n"
    "           quillet-cli --port COM3 --file \"C:\\Updates\\Boot loader\\boot.cry\" --yes\n"
    "\n"
    "       Production line with four fixtures: every board plugged in and powered on is\n"
    "       programmed until Ctrl-C, or until no board came for 10 minutes; everything\n"
    "       is kept in a log file and a record per board (one line in cmd):\n"
    "           quillet-cli --port COM3 --port COM4 --port COM5 --port COM6 --baud 921600\n"
    "           --file update.cry --repeat --timeout 600 --log line1.log --report line1.jsonl\n"
    "\n"
    "       In a batch file, ten boards on one fixture:\n"
    "           quillet-cli --port COM3 --file update.cry --repeat 10 || echo failed\n";
#else
// On these systems the entry also carries the --file line, so the text between kPortOption and
// --baud holds both; every line ends in its own line feed because helpText adds none before
// --baud.
constexpr const char* kPortOption =
    "       --port PORT    Port name (ttyUSB0, COM3) or device path. Give it more than\n"
    "                      once to upload to several devices in parallel. usb:LOCATION,\n"
    "                      serial:NUMBER or a /dev/serial/by-path name: the adapter in\n"
    "                      that USB socket, with that serial number or at that path,\n"
    "                      whatever its name for each board (see --list-ports). Never\n"
    "                      taken: the program's own terminal (/dev/tty), a terminal that\n"
    "                      a login session controls, another user's pseudo-terminal.\n"
    "       --file IMAGE   The update image, at most 131072 bytes.\n";
// Port name used in the --log and RECORDS examples.
constexpr const char* kPort = "ttyUSB0";
// Starts with a space and has no final line feed: it is appended right after "how the run ended."
// in the --log entry and helpText supplies the line feed; its continuation lines carry the
// 22-space indent of the option descriptions.
constexpr const char* kFileRule =
    " FILE is a regular\n"
    "                      file or a device such as /dev/null: a FIFO, a socket or a\n"
    "                      terminal is refused at once (status 2), and so is a link\n"
    "                      of another user (not root) in a folder that everybody may\n"
    "                      write to, such as /tmp.";
// An example command whose reader quits early, put into the OUTPUT paragraph.
constexpr const char* kPipeReader = "(quillet-cli ... | head)";
constexpr const char* kSignals =
    "SIGNALS\n"
    "       A running upload is never cut short by the first Ctrl-C, Ctrl-\\ (SIGQUIT),\n"
    "       SIGTERM or SIGHUP (a closed terminal): the uploads under way finish, no new\n"
    "       one starts, and ports still waiting for a device stop waiting at once.\n"
    "       During a boot update a warning says that stopping now may damage the device\n"
    "       for good. A second Ctrl-C (or Ctrl-\\, SIGTERM) cuts the uploads under way\n"
    "       when it comes at least a second after the first was answered (a quick double\n"
    "       press counts as one): the summary is printed and the log file ends with a\n"
    "       line naming each cut upload and where it was cut. Ctrl-Z (SIGTSTP) suspends\n"
    "       the program at once, but not during a boot update: then the same warning is\n"
    "       shown and the program is suspended as soon as no boot update runs. SIGPIPE,\n"
    "       SIGXFSZ and SIGTTOU (a run in the background under stty tostop) are ignored.\n"
    "       On Windows, Ctrl-C and Ctrl-Break act as Ctrl-C, closing the console as SIGHUP.\n";
// Completes EXIT STATUS 130's "Stopped by ...", pointing at the SIGNALS section.
constexpr const char* kStopped = "Ctrl-C, Ctrl-\\, SIGTERM or SIGHUP (see SIGNALS)";
constexpr const char* kEnvironment =
    "ENVIRONMENT\n"
    "       QUILLET_PORT_DIR\n"
    "              Folder of published port links (as the device simulator makes them):\n"
    "              a PORT name found there leads to its link, and --list-ports lists\n"
    "              them. Default: $XDG_RUNTIME_DIR/quillet/ports, else\n"
    "              /tmp/quillet-<uid>/ports.\n"
    "       XDG_RUNTIME_DIR\n"
    "              See QUILLET_PORT_DIR.\n"
    "       TZ     The time zone of the log file's timestamps.\n";
constexpr const char* kExamples =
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
#endif

}  // namespace

// Builds the note by difference: the plain and boot descriptions of kShortRequest are taken to
// share their first sentence, and the boot one's text after that sentence is what a boot image
// adds.
std::string bootImageNote() {
    // The words that a boot image adds to code 7 (and to 5, 6, 8 and 2305-2559).
    const std::string plain = describeError(kShortRequest, false, FrontEnd::CommandLine);
    const std::string boot = describeError(kShortRequest, true, FrontEnd::CommandLine);
    // The first sentence of the plain text, with its period; with no period find returns npos,
    // npos + 1 wraps to 0, the prefix is empty, and the whole boot text follows the colon.
    const std::string stopped = plain.substr(0, plain.find('.') + 1);
    // The boot text is cut at the prefix's length, not searched, so the note is right only while
    // both wordings open with the identical sentence.
    return "During a boot image's transfer, codes 5 to 8 and 2305-2559 end instead with:" +
           boot.substr(stopped.size());
}

// Continuation lines are indented 18 spaces, the width of "usage: quillet-cli", so their options
// line up under those of the first line.
std::string usageLine() {
    return "usage: quillet-cli --port PORT [--port PORT]... --file IMAGE [--baud RATE] [--yes]\n"
           "                  [--log FILE] [--report FILE]\n"
           "                  [--repeat [N] [--count N] [--timeout SECONDS]]\n"
           "       quillet-cli --list-ports [--format json]\n"
           "       quillet-cli --help | --version\n";
}

// Concatenates fixed text with the platform constants, the example port name and codeTable's
// generated rows; the first literal is wrapped in std::string so the + chain works on a string.
// Every body line keeps at least seven leading spaces and every heading none, because manPage
// treats any line not starting with a space as a section heading and strips up to seven spaces of
// indent from the rest.
std::string helpText() {
    return std::string("NAME\n"
           "       quillet-cli - upload a firmware image through a device's serial bootloader\n"
           "\n"
           "SYNOPSIS\n"
           "       quillet-cli --port PORT [--port PORT]... --file IMAGE [--baud RATE] [--yes]\n"
           "                   [--log FILE] [--report FILE]\n"
           "                   [--repeat [N] [--count N] [--timeout SECONDS]]\n"
           "                   [--serve [ADDR:]PORT [--serve-token FILE]]\n"
           "                   [--db PATH|URL] [--station NAME] [--operator NAME] [--once]\n"
           "                   [--no-db]\n"
           "       quillet-cli --history [--db PATH|URL] [--serial N] [--port PORT]\n"
           "                   [--since DATE] [--format table|json|csv]\n"
           "       quillet-cli --sync [--db URL]\n"
           "       quillet-cli --list-ports [--format json]\n"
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
           ) +
           kPortOption +
           "       --baud RATE    115200, 256000, 921600 or 4000000 (default 4000000).\n"
           "       --yes          Confirm a boot upgrade. Without it a boot image is refused\n"
           "                      before any port is opened.\n"
           "       --log FILE     Also append every log line to FILE, as\n"
           "                      2026-12-13T10:00:00.123 [" +
           kPort + "] Device connected.\n"
           "                      (local time, milliseconds, the port as given). The run's own\n"
           "                      lines read \"<time> quillet-cli: ...\": the first gives the\n"
           "                      program's version, the command line and the image's size and\n"
           "                      SHA-256; the last how the run ended." +
           std::string(kFileRule) +
           "\n"
           "       --report FILE  Append one record per board to FILE: a JSON object a line\n"
           "                      (see RECORDS). FILE as for --log.\n"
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
           "       --serve [ADDR:]PORT\n"
           "                      With --repeat: serve the station's page to a browser at\n"
           "                      http://ADDR:PORT/ (ADDR 127.0.0.1 when not given; PORT 0 for\n"
           "                      any free one, said on standard error): every port live, the\n"
           "                      totals and last boards, the records' history with CSV, and\n"
           "                      the fleet when --db names a PostgreSQL server; JSON under\n"
           "                      /api/. It only reads: nothing is done through it.\n"
           "       --serve-token FILE\n"
           "                      The token the page asks for (the first line of FILE, 16 or\n"
           "                      more letters and digits); needed for any ADDR but loopback.\n"
           "       --list-ports   Print the system's serial ports and exit: name, USB location,\n"
           "                      vendor:product ids, serial number and adapter in columns;\n"
           "                      with --format json every fact of each port as JSON.\n"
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
           "       Standard output and standard error are written by threads of their own: a\n"
           "       terminal stopped with Ctrl-S or a pipe that nobody reads holds up no upload,\n"
           "       and Ctrl-C, --count and --timeout work as ever. Their text waits in memory\n"
           "       (up to 1 MiB each; lines beyond are left out there, and the log's last line\n"
           "       counts them) and keeps its order; a progress line is dropped while the\n"
           "       terminal is behind. The log file and the records get everything. At the end\n"
           "       the program waits for the output only while it keeps taking text (a second\n"
           "       without progress ends the wait). A reader that goes away\n"
           "       " + std::string(kPipeReader) + " ends no upload either.\n"
           "\n"
           "RECORDS\n"
           "       --report appends, for every board that answered, one line such as\n"
           "       {\"port\":\"" +
           std::string(kPort) + "\",\"board\":1,\"start\":\"2026-12-13T09:00:00.123Z\",\n"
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
           "       cut (code 3002: cut by a second interrupt), or skipped (code 3003: --once\n"
           "       found it already done). Only a finished board has code 0.\n"
           "\n"
           "       A record is written whole or not at all. One that cannot be written (a full\n"
           "       disk, a file size limit) is shown in full on standard error after\n"
           "       \"quillet-cli: this record is not in FILE: \"; log lines that cannot be\n"
           "       written are counted. From the first such failure no new board is taken: the\n"
           "       boards under way finish, the log's last line says what was lost, and the\n"
           "       exit status is 4. A record the station's database cannot commit stops the\n"
           "       line the same way.\n"
           "\n" +
           kSignals +
           "\n"
           "EXIT STATUS\n"
           "       0      Every board finished (\"Finished.\" logged) or was left alone by\n"
           "              --once; with --repeat, also a run that ended by --count or --timeout\n"
           "              with no board failed.\n"
           "       1      A board failed, or its upload was cancelled.\n"
           "       2      Bad arguments (the same device given twice under two names among\n"
           "              them), a bad image, or a log or report file or a database that\n"
           "              cannot be opened or cannot take its first line; no port was opened.\n"
           "       3      A port could not be opened (and no board failed).\n"
           "       4      A record or a log line could not be written (to a file or to the\n"
           "              station's database), so the run stopped taking boards (see RECORDS);\n"
           "              whatever the boards' results and a first interrupt: the records are\n"
           "              not complete.\n"
           "       130    Stopped by " +
           std::string(kStopped) + ", whatever\n"
           "              the boards' results; the summary and the records tell them.\n"
           "\n" +
           kEnvironment +
           "\n"
           "ERROR CODES\n"
           "       A failed upload ends with the log line Error:N.\n"
           "\n" +
           codeTable() +
           "\n" +
           kExamples;
}

}  // namespace quillet::cli
