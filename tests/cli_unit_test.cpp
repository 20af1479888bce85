// quillet-cli's pure pieces, without a process or a port: the totals of a run,
// the manual page made from the help text, and the words for a port that did
// not open.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "cli/arguments/Help.h"
#include "cli/arguments/ManPage.h"
#include "cli/outputs/RecordsCommand.h"
#include "cli/outputs/ErrorText.h"
#include "cli/outputs/Summary.h"
#include "protocol/PortOpenText.h"
#include "protocol/UploadError.h"

namespace quillet::cli {
namespace {

using Outcome = UploadRow::Outcome;

UploadRow row(int number, Outcome outcome, uint16_t code = 0) {
    UploadRow r;
    r.port = "ttyUSB0";
    r.number = number;
    r.outcome = outcome;
    r.code = code;
    return r;
}

TEST(CliSummary, TotalsCountBoardsNotPortsAndMatchTheTable) {
    struct Case {
        const char* name;
        std::vector<UploadRow> rows;
        int boards, finished, status;
        const char* text;
    };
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
        SCOPED_TRACE(c.name);
        const Totals t = totalsOf(c.rows);
        EXPECT_EQ(t.boards, c.boards);
        EXPECT_EQ(t.finished, c.finished);
        EXPECT_EQ(totalsText(t), c.text);
        EXPECT_EQ(exitStatus(c.rows), c.status);
        const std::string table = summaryTable(c.rows);
        ASSERT_GE(table.size(), totalsText(t).size() + 1);
        EXPECT_EQ(table.substr(table.size() - totalsText(t).size() - 1), totalsText(t) + "\n");
    }
}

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
    EXPECT_NE(page.find(".TH QUILLET-CLI 1 \"2026\" \"Quillet 1.2.3\""), std::string::npos);
    // NAME stays a plain line for the system's index of pages.
    EXPECT_NE(page.find(".SH NAME\ntool \\- does things\n.SH OPTIONS\n.nf\n"), std::string::npos)
        << page;
    EXPECT_NE(page.find("\\-\\-opt VALUE    Sets it.\n               More about it.\n"),
              std::string::npos)
        << page;
    // A heading-like line is a heading: it closes the block and opens a section.
    EXPECT_NE(page.find(".fi\n.SH .not a request\n.nf\n"), std::string::npos) << page;
    EXPECT_NE(page.find("\\&'quoted' and a \\e backslash\n.fi\n"), std::string::npos) << page;
}

TEST(CliManPage, TheRealHelpMakesAPageWithEverySection) {
    // As make-man-page makes it: the upload's help and the records' part.
    const std::string page = manPage(helpText() + databaseHelpText(), "0");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "OUTPUT", "RECORDS",
                                "SIGNALS", "EXIT STATUS", "ENVIRONMENT", "ERROR CODES", "EXAMPLES",
                                "DATABASE AND HISTORY"})
        EXPECT_NE(page.find(std::string(".SH ") + section + "\n"), std::string::npos) << section;
    // Every block opened is closed; no line of text is taken for a request.
    size_t opened = 0, closed = 0, start = 0;
    while (start < page.size()) {
        const size_t end = page.find('\n', start);
        const std::string line = page.substr(start, end - start);
        opened += line == ".nf";
        closed += line == ".fi";
        if (!line.empty() && (line[0] == '.' || line[0] == '\'')) {
            EXPECT_TRUE(line.rfind(".SH ", 0) == 0 || line.rfind(".TH ", 0) == 0 || line == ".nf" ||
                        line == ".fi" || line.rfind(".\\\"", 0) == 0)
                << line;
        }
        start = end + 1;
    }
    EXPECT_EQ(opened, closed);
    EXPECT_GT(opened, 5u);
}

TEST(CliErrorText, PortOpenFailuresUseTheSharedWordsAndAddTheCommandLinesStep) {
    struct Case {
        serial::OpenFailure why;
        const char* step;  // what the command line adds
    };
    for (const Case& c : {Case{serial::OpenFailure::NoSuchPort, " See --list-ports."},
                          Case{serial::OpenFailure::InUse, " Close it and try again."}}) {
        protocol::UploadResult r;
        r.error = protocol::kPortOpenFailed;
        r.openFailure = c.why;
        r.openFailureText = "open /dev/ttyQ9: the system's words";
        const auto lines = explainError(r, "ttyQ9");
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[1], protocol::describeOpenFailure(c.why, "ttyQ9") + c.step);
        EXPECT_EQ(lines[2], "The system said: open /dev/ttyQ9: the system's words");
    }
    EXPECT_EQ(protocol::describeOpenFailure(serial::OpenFailure::NoPermission, "COM3"),
              "No permission to use port COM3.");
    EXPECT_EQ(protocol::describeOpenFailure(serial::OpenFailure::Other, "COM3"), "");
}

}  // namespace
}  // namespace quillet::cli

namespace quillet::cli {
namespace {

// The rooms of cli/: the outputs include no other room, the arguments do not
// include the run, and every file stays short enough to read in one go.
TEST(CliRooms, IncludesPointOneWayAndFilesStayShort) {
    namespace fs = std::filesystem;
    const fs::path cli = fs::path(QUILLET_SOURCE_DIR) / "cli";
    const std::vector<std::pair<std::string, std::vector<std::string>>> forbidden = {
        {"outputs", {"cli/run/", "cli/arguments/"}},
        {"arguments", {"cli/run/"}},
    };
    int files = 0;
    for (const auto& entry : fs::recursive_directory_iterator(cli)) {
        if (!entry.is_regular_file()) continue;
        const std::string room = entry.path().parent_path().filename().string();
        std::ifstream in(entry.path());
        int lines = 0;
        for (std::string line; std::getline(in, line); ++lines) {
            if (line.rfind("#include \"cli/", 0) != 0) continue;
            for (const auto& [from, bad] : forbidden) {
                if (room != from) continue;
                for (const auto& prefix : bad)
                    EXPECT_EQ(line.find(prefix), std::string::npos) << entry.path() << ": " << line;
            }
        }
        EXPECT_LE(lines, 400) << entry.path();
        ++files;
    }
    EXPECT_GT(files, 40);
}

}  // namespace
}  // namespace quillet::cli
