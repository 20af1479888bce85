// quillet-cli's pure pieces, without a process or a port: the totals of a run,
// the manual page made from the help text, the words for a port that did not
// open, one-line texts, the quoted command line and the options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "cli/arguments/Help.h"
#include "cli/arguments/ManPage.h"
#include "cli/arguments/Options.h"
#include "cli/arguments/QuotedCommandLine.h"
#include "cli/outputs/ErrorText.h"
#include "cli/outputs/OutputWriter.h"
#include "cli/outputs/RecordsCommand.h"
#include "cli/outputs/Summary.h"
#include "protocol/PortOpenText.h"
#include "protocol/UploadError.h"
#include "records/OneLine.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace quillet::cli {
namespace {

using Outcome = UploadRow::Outcome;
using records::oneLine;

UploadRow row(int number, Outcome outcome, uint16_t code = 0) {
    UploadRow r;
    r.port = "ttyUSB0";
    r.number = number;
    r.outcome = outcome;
    r.code = code;
    return r;
}

// Checks four summary functions against the same rows: totalsOf's board and finished counts,
// totalsText's sentence, exitStatus, and that summaryTable ends with that same sentence. The cases
// fix the rules: a row numbered 0 (a port that saw no board) and a port-open failure add no board,
// and a failed board outranks a port that did not open (kExitFailed over kExitPortFailed).
// Cancelled and cut boards count as not finished, while skipped boards are counted on their own
// and alone still exit finished.
TEST(CliSummary, TotalsCountBoardsNotPortsAndMatchTheTable) {
    struct Case {
        const char* name;
        std::vector<UploadRow> rows;
        int boards, finished, status;
        const char* text;
    };
    // Each case gives a name, the rows, then the expected boards, finished count, exit status and
    // totals text; "nothing at all" shows that no rows give 0 boards and a finished exit.
    const std::vector<Case> cases = {
        {"one finished",
         {row(1, Outcome::Finished)},
         1,
         1,
         kExitFinished,
         "1 board: 1 finished, 0 not finished"},
        {"a port that saw no board",
         {row(1, Outcome::Finished), row(0, Outcome::Cancelled)},
         1,
         1,
         kExitFinished,
         "1 board: 1 finished, 0 not finished"},
        {"a port that did not open",
         {row(1, Outcome::Finished), row(1, Outcome::Failed, protocol::kPortOpenFailed)},
         1,
         1,
         kExitPortFailed,
         "1 board: 1 finished, 0 not finished"},
        {"a failed board wins over a port",
         {row(1, Outcome::Failed, 31), row(1, Outcome::Failed, protocol::kPortOpenFailed)},
         1,
         0,
         kExitFailed,
         "1 board: 0 finished, 1 not finished"},
        {"cancelled and cut boards are not finished",
         {row(1, Outcome::Finished), row(2, Outcome::Cancelled, kCodeCancelled),
          row(3, Outcome::Cut, kCodeCut)},
         3,
         1,
         kExitFailed,
         "3 boards: 1 finished, 2 not finished"},
        {"a board left alone by --once is done, and counted apart",
         {row(1, Outcome::Finished), row(2, Outcome::Skipped, kCodeSkipped),
          row(3, Outcome::Failed, 31)},
         3,
         1,
         kExitFailed,
         "3 boards: 1 finished, 1 skipped (already done), 1 not finished"},
        {"skipped boards alone fail nothing",
         {row(1, Outcome::Skipped, kCodeSkipped)},
         1,
         0,
         kExitFinished,
         "1 board: 0 finished, 1 skipped (already done), 0 not finished"},
        {"nothing at all", {}, 0, 0, kExitFinished, "0 boards: 0 finished, 0 not finished"},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags each failure with the case name, since all cases run in one test.
        SCOPED_TRACE(c.name);
        const Totals t = totalsOf(c.rows);
        EXPECT_EQ(t.boards, c.boards);
        EXPECT_EQ(t.finished, c.finished);
        EXPECT_EQ(totalsText(t), c.text);
        EXPECT_EQ(exitStatus(c.rows), c.status);
        const std::string table = summaryTable(c.rows);
        // The size check comes first because the subtraction below is unsigned: a table shorter
        // than the totals line would wrap and make substr throw instead of failing cleanly.
        ASSERT_GE(table.size(), totalsText(t).size() + 1);
        // The table's last line is the totals sentence with its newline, e.g. "1 board: 1
        // finished, 0 not finished\n" for the first case.
        EXPECT_EQ(table.substr(table.size() - totalsText(t).size() - 1), totalsText(t) + "\n");
    }
}

// manPage turns help text into roff: a line at column zero becomes a section heading, indented
// text goes into a .nf/.fi block kept as laid out, and characters roff reads specially are
// escaped.
TEST(CliManPage, SectionsFromHeadingsAndTextKeptAsLaidOut) {
    const std::string help =
        "NAME\n"
        "       tool - does things\n"
        "\n"
        "OPTIONS\n"
        "       --opt VALUE    Sets it.\n"
        "                      More about it.\n"
        ".not a request\n"
        "       'quoted' and a \\ backslash\n"
        "\n";
    const std::string page = manPage(help, "1.2.3");
    // The .TH header names the page QUILLET-CLI in section 1 and carries the version passed in.
    EXPECT_NE(page.find(".TH QUILLET-CLI 1 \"2026\" \"Quillet 1.2.3\""), std::string::npos);
    // NAME stays a plain line for the system's index of pages.
    EXPECT_NE(page.find(".SH NAME\ntool \\- does things\n.SH OPTIONS\n.nf\n"), std::string::npos)
        << page;
    // Hyphens become \- and the help's 7-space indent is removed from every line of the block: the
    // continuation line's 22 spaces become 15, so it still lines up under "Sets it." once
    // rendered.
    EXPECT_NE(page.find("\\-\\-opt VALUE    Sets it.\n               More about it.\n"),
              std::string::npos)
        << page;
    // A heading-like line is a heading: it closes the block and opens a section.
    EXPECT_NE(page.find(".fi\n.SH .not a request\n.nf\n"), std::string::npos) << page;
    // A leading apostrophe is guarded with \& and a backslash becomes \e, so neither is read as a
    // roff control line or escape.
    EXPECT_NE(page.find("\\&'quoted' and a \\e backslash\n.fi\n"), std::string::npos) << page;
}

// Builds the page from the upload help plus the records help and checks its structure rather than
// its wording.
TEST(CliManPage, TheRealHelpMakesAPageWithEverySection) {
    // As make-man-page makes it: the upload's help and the records' part.
    const std::string page = manPage(helpText() + databaseHelpText(), "0");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "RECORDS",
                                "SIGNALS", "EXIT STATUS", "ENVIRONMENT", "ERROR CODES", "EXAMPLES",
                                "DATABASE AND HISTORY"})
        EXPECT_NE(page.find(std::string(".SH ") + section + "\n"), std::string::npos) << section;
    // Every block opened is closed; no line of text is taken for a request.
    size_t opened = 0, closed = 0, start = 0;
    // Each line is compared whole, so only lines that are exactly .nf or .fi count as block marks.
    while (start < page.size()) {
        const size_t end = page.find('\n', start);
        const std::string line = page.substr(start, end - start);
        opened += line == ".nf";
        closed += line == ".fi";
        // A line starting with a dot or apostrophe is a roff request; only headings, the title,
        // block marks and roff comments may start that way, so any other such line shows escaping
        // was missed.
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
            EXPECT_TRUE(line.rfind(".SH ", 0) == 0 || line.rfind(".TH ", 0) == 0 || line == ".nf" ||
                        line == ".fi" || line.rfind(".\\\"", 0) == 0)
                << line;
        }
        start = end + 1;
    }
    // Equal counts mean no block is left open into the next section; more than five blocks
    // confirms the sections' text really went into .nf blocks.
    EXPECT_EQ(opened, closed);
    EXPECT_GT(opened, 5u);
}

// For a port that did not open, explainError gives three lines: the second is the shared sentence
// plus a step only the command line adds, the third is the system's own text behind a fixed
// prefix.
TEST(CliErrorText, PortOpenFailuresUseTheSharedWordsAndAddTheCommandLinesStep) {
    struct Case {
        serial::OpenFailure why;
        const char* step;  // what the command line adds
    };
    for (const Case& c : {Case{serial::OpenFailure::NoSuchPort, " See --list-ports."},
                          Case{serial::OpenFailure::InUse, " Close it and try again."}}) {
        protocol::UploadResult r;
        r.error = protocol::kPortOpenFailed;
        // The failure kind picks both the shared sentence and the appended step: NoSuchPort points
        // to --list-ports, InUse asks to close the other user.
        r.openFailure = c.why;
        r.openFailureText = "open /dev/ttyQ9: the system's words";
        const auto lines = explainError(r, "ttyQ9");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], protocol::describeOpenFailure(c.why, "ttyQ9") + c.step);
        EXPECT_EQ(lines[2], "The system said: open /dev/ttyQ9: the system's words");
    }
    // These calls check describeOpenFailure alone: NoPermission has a sentence, while Other has
    // none, leaving only the system's text to explain it.
    EXPECT_EQ(protocol::describeOpenFailure(serial::OpenFailure::NoPermission, "COM3"),
              "No permission to use port COM3.");
    EXPECT_EQ(protocol::describeOpenFailure(serial::OpenFailure::Other, "COM3"), "");
}

}  // namespace
}  // namespace quillet::cli

namespace quillet::cli {
namespace {

#ifndef _WIN32
// Lines queued close together leave in a few writes, every byte in its order;
// a message socket keeps each write apart to count them.
TEST(CliOutputWriter, LinesQueuedTogetherGoOutTogetherUnchanged) {
    int fds[2];
    // A SOCK_SEQPACKET pair keeps message boundaries, so each recv below returns exactly one write
    // by the writer and counting recvs counts writes.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, fds), 0);
    std::string expected;
    {
        // The writer lives in its own block, so it is destroyed after draining and before the
        // write side is shut down.
        OutputWriter writer(fds[0]);
        for (int i = 0; i < 120; ++i) {
            const std::string line = "[LN_" + std::to_string(i % 7) + "] line " + std::to_string(i) + "\n";
            // At i = 49 and i = 99 a status text without a newline is queued before that line, so
            // the expected stream interleaves two status pieces among the 120 lines.
            if (i % 50 == 49) {
                writer.writeStatus("\rstatus " + std::to_string(i));
                expected += "\rstatus " + std::to_string(i);
            }
            writer.write(line);
            expected += line;
        }
        // The test requires drain to report success within 30 seconds before any bytes are read.
        EXPECT_TRUE(writer.drain(std::chrono::seconds(30)));
    }
    ::shutdown(fds[0], SHUT_WR);
    std::string got;
    int writes = 0;
    char buf[1 << 16];
    // recv returns 0 once the shut-down side's messages are all read, ending the loop; writes
    // counts the messages received.
    for (ssize_t n; (n = ::recv(fds[1], buf, sizeof buf, 0)) > 0; ++writes) got.append(buf, n);
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(got, expected);
    // 122 pieces were queued; fewer than 120 writes shows the writer joined pieces rather than
    // sending one write per call.
    EXPECT_LT(writes, 120);
}
#endif

// The rooms of cli/: the outputs include no other room, the arguments do not
// include the run, and every file stays short enough to read in one go.
TEST(CliRooms, IncludesPointOneWayAndFilesStayShort) {
    namespace fs = std::filesystem;
    // QUILLET_SOURCE_DIR names the source tree root; the walk covers every file under cli.
    const fs::path cli = fs::path(QUILLET_SOURCE_DIR) / "cli";
    const std::vector<std::pair<std::string, std::vector<std::string>>> forbidden = {
        {"outputs", {"cli/run/", "cli/arguments/"}},
        {"arguments", {"cli/run/"}},
    };
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cli)) {
        if (!entry.is_regular_file()) continue;
        // The room is the file's immediate parent directory name, so a file directly in cli/ gets
        // room "cli" and only outputs and arguments have include rules.
        const std::string room = entry.path().parent_path().filename().string();
        std::ifstream in(entry.path());
        int lines = 0;
        for (std::string line; std::getline(in, line); ++lines) {
            // Only quoted includes of cli/ headers are checked; system and other project includes
            // are ignored.
            if (line.rfind("#include \"cli/", 0) != 0) continue;
            for (const auto& [from, bad] : forbidden) {
                if (room != from) continue;
                for (const auto& prefix : bad)
                    EXPECT_EQ(line.find(prefix), std::string::npos) << entry.path() << ": " << line;
            }
        }
        // Every file counts against the 400-line limit, whatever its room.
        EXPECT_LE(lines, 400) << entry.path();
        ++files;
    }
    // More than 40 files guards against a wrong directory passing with nothing checked.
    EXPECT_GT(files, 40);
}

TEST(CliText, OneLineEscaping) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"a\nb\rc\td", "a\\nb\\rc\\td"},
        {"back\\slash", "back\\\\slash"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x99\x82"},
        {"\xFF\xFE", "\\xFF\\xFE"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},            // sequence cut short
        {"\xC0\xAF", "\\xC0\\xAF"},                    // overlong '/'
        {"\xED\xA0\x80", "\\xED\\xA0\\x80"},           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // past U+10FFFF
        // C1 controls: CSI and OSC would act on a terminal as ESC [ and ESC ] do.
        {"\xC2\x9B"
         "2J \xC2\x9D"
         "0;x\xC2\x9C \xC2\x80\xC2\x85",
         "\\u009B2J \\u009D0;x\\u009C \\u0080\\u0085"},
        {"\xC2\x7F\xC2\xA0", "\\xC2\\x7F\xC2\xA0"},  // U+00A0 shows: not a control
        // Line and paragraph separators.
        {"a\xE2\x80\xA8"
         "b\xE2\x80\xA9",
         "a\\u2028b\\u2029"},
        // Bidirectional embeddings, overrides and isolates; their neighbours stay.
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD\xE2\x80\xAE",
         "\\u202A\\u202B\\u202C\\u202D\\u202E"},
        {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", "\\u2066\\u2067\\u2068\\u2069"},
        {"\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA",
         "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(oneLine(in), out) << in;
}

// The log header's command line, as each shell takes it back; Windows paths
// keep their single backslashes there.
TEST(CliText, CommandLineQuotedAsTheShellTakesItBack) {
    // The arguments mix spaces, a single quote, an empty string, embedded double quotes,
    // backslashes and a trailing backslash, where the two shells' quoting rules differ.
    const std::vector<std::string> args = {"quillet-cli",  "--file",    "C:\\My Images\\ü.cry",
                                           "--log",        "it's here", "--port",
                                           "\\\\.\\COM5",  "--yes",     "",
                                           "say \"hi\\\"", "a\\"};
    // Posix wraps an argument needing it in single quotes, inside which backslashes are literal; a
    // single quote is written as '\'' (close, escaped quote, reopen), and the empty argument
    // becomes ''.
    EXPECT_EQ(quotedCommandLine(args, QuoteStyle::Posix),
              "quillet-cli --file 'C:\\My Images\\ü.cry' --log 'it'\\''s here' --port "
              "'\\\\.\\COM5' --yes '' 'say \"hi\\\"' 'a\\'");
    EXPECT_EQ(quotedCommandLine(args, QuoteStyle::Cmd),
              "quillet-cli --file \"C:\\My Images\\ü.cry\" --log \"it's here\" --port "
              "\\\\.\\COM5 --yes \"\" \"say \\\"hi\\\\\\\"\" a\\");
    // With its second argument true, oneLine leaves backslashes and double quotes as they are but
    // still escapes the tab.
    EXPECT_EQ(oneLine("--file \"C:\\My Images\\a.cry\"\tx", true),
              "--file \"C:\\My Images\\a.cry\"\\tx");
}

// Checks that parseOptions takes both --opt value and --opt=value and refuses each listed
// combination with a message naming the problem.
TEST(CliOptions, FollowTheConventions) {
    // args is taken by value, so the char pointers handed to parseOptions point into this copy and
    // stay valid for the call; the program name goes first as argv[0].
    const auto parse = [](std::vector<std::string> args, std::string& error) {
        args.insert(args.begin(), "quillet-cli");
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        return parseOptions(static_cast<int>(argv.size()), argv.data(), error);
    };
    struct Good {
        std::vector<std::string> args;
        std::function<bool(const Options&)> holds;
    };
    const Good good[] = {
        {{"--port=ttyUSB0", "--file=a.cry", "--baud=921600"},
         [](const Options& o) {
             return o.ports[0] == "ttyUSB0" && o.file == "a.cry" && o.baud == "921600";
         }},
        {{"--port", "a", "--port", "b", "--file", "x", "--repeat"},
         [](const Options& o) { return o.ports.size() == 2 && o.repeat && o.repeatCount == 0; }},
        {{"--port", "a", "--file", "x", "--repeat", "3"},
         [](const Options& o) { return o.repeat && o.repeatCount == 3; }},
        {{"--port", "a", "--file", "x", "--repeat", "--count", "5", "--timeout", "2.5"},
         [](const Options& o) { return o.count == 5 && o.timeoutSeconds == 2.5; }},
        {{"--version"}, [](const Options& o) { return o.version; }},
        // The station's records: with --history, --port chooses records
        // and nothing else is asked for.
        {{"--history", "--serial", "4294967295", "--port=COM3", "--since", "2026-12-13", "--format",
          "csv"},
         [](const Options& o) {
             // 4294967295, the largest 32-bit unsigned value, is accepted while 4294967296 is
             // refused below; with --history a --port fills r.port and leaves o.ports empty.
             const DatabaseOptions& r = o.records;
             return r.history && r.serial == 4294967295LL && r.port == "COM3" &&
                    r.since == "2026-12-13" && r.format == "csv" && o.ports.empty();
         }},
        {{"--port", "a", "--file", "x", "--db", "s.sqlite", "--station=S1", "--operator", "Ana",
          "--once"},
         [](const Options& o) {
             const DatabaseOptions& r = o.records;
             // Without --history, --port goes to o.ports and r.port stays unset.
             return o.ports[0] == "a" && r.url == "s.sqlite" && r.station == "S1" &&
                    r.operatorName == "Ana" && r.once && !r.history && !r.port;
         }},
        {{"--sync", "--db=postgresql:///q"},
         [](const Options& o) { return o.records.sync && o.records.url == "postgresql:///q"; }},
        {{"--port", "a", "--file", "x", "--no-db"}, [](const Options& o) { return o.records.off; }},
        {{"--port", "a", "--file", "x", "--repeat", "--serve", "0.0.0.0:8080", "--serve-token=t"},
         [](const Options& o) { return o.serve == "0.0.0.0:8080" && o.serveToken == "t"; }},
    };
    for (const auto& g : good) {
        std::string error;
        const auto o = parse(g.args, error);
        // The first case that fails to parse stops the test with the parser's message; its first
        // argument labels it.
        ASSERT_TRUE(o.has_value()) << g.args[0] << ": " << error;
        EXPECT_TRUE(g.holds(*o)) << g.args[0];
    }
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--port", "a", "--file", "x", "--file", "y"}, "--file given more than once"},
        {{"--port", "a", "--file", "x", "--baud", "921600", "--baud=115200"}, "--baud given more"},
        {{"--port", "a", "--file", "x", "--count", "2"}, "--count only goes with --repeat"},
        {{"--port", "a", "--file", "x", "--repeat", "--timeout", "0"}, "--timeout needs"},
        {{"--port", "a", "--file", "x", "--repeat", "--count", "0"}, "--count needs a count"},
        {{"--port", "a", "--file", "x", "--bogus"}, "unknown argument: --bogus"},
        {{"--port", "a", "--port=a", "--file", "x"}, "given twice"},
        {{"--history", "--sync"}, "--history and --sync do not go together"},
        {{"--sync", "--once"}, "--once does not go with --sync"},
        {{"--port", "a", "--file", "x", "--no-db", "--station", "S"}, "--no-db keeps no records"},
        {{"--port", "a", "--file", "x", "--since", "2026-01-01"},
         "--since only goes with --history"},
        {{"--history", "--serial", "4294967296"}, "--serial needs a serial number"},
        {{"--history", "--format", "xml"}, "--format is table, json or csv, not \"xml\""},
        {{"--port", "a", "--file", "x", "--format", "json"},
         "--format only goes with --history or --list-ports"},
        {{"--list-ports", "--format", "csv"}, "--format with --list-ports is table or json"},
        {{"--history", "--port", "a", "--yes"}, "--yes does not go with --history"},
        {{"--sync", "--port", "a"}, "--port does not go with --sync"},
        {{"--history", "--help"}, "--help does not go with --history"},
        {{"--history", "--port", "a", "--port", "b"}, "--port given more than once"},
        {{"--history", "extra"}, "unknown argument: extra"},
        {{"--port", "a", "--file", "x", "--db="}, "--db needs a value"},
        {{"--port", "a", "--file", "x", "--station"}, "--station needs a value"},
        {{"--port", "a", "--file", "x", "--serve", "8080"}, "--serve only goes with --repeat"},
        {{"--port", "a", "--file", "x", "--repeat", "--serve-token", "t"},
         "--serve-token only goes with --serve"},
        {{"--history", "--serve", "8080"}, "--serve does not go with --history"},
    };
    // Each bad case only needs its error to contain the given words, so messages may carry more
    // text around them.
    for (const auto& [args, why] : bad) {
        std::string error;
        EXPECT_FALSE(parse(args, error).has_value()) << why;
        EXPECT_NE(error.find(why), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace quillet::cli
