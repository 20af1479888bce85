/*
 * Pulls the records options out of the argument list and leaves in `args` only what it did not
 * take, with args[0] kept first. One pass sorts each argument into flags, valued options (written
 * as `--name value` or `--name=value`) and the rest. Checks that follow reject combinations that
 * do not go together, then fill the database URL from QUILLET_DB when none was given.
 * databaseHelpText() supplies the matching section of the help text.
 */
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <set>

#include "cli/outputs/Database.h"

namespace quillet::cli {

namespace {

// At most ten digits, so std::stoll cannot overflow and the 32-bit bound check after it still
// applies: "4294967296" passes here and is rejected there.
bool isNumber(const std::string& s) {
    return !s.empty() && s.size() <= 10 &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

}  // namespace

bool takeDatabaseOptions(std::vector<std::string>& args, DatabaseOptions& out, std::string& error) {
    // --history is looked for up front because it decides whether --port is taken here as a filter
    // or left in the list.
    const bool history = std::find(args.begin(), args.end(), "--history") != args.end();
    // The options that take a value; --port only as a filter of --history.
    std::set<std::string> valued = {"--db",     "--station", "--operator",
                                    "--serial", "--since",   "--format"};
    if (history) valued.insert("--port");
    std::vector<std::string> rest;
    // Names of valued options already taken, used to reject a second occurrence; flags may repeat
    // freely.
    std::set<std::string> seen;
    std::vector<std::string> others;  // what --history and --sync do not take
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (i == 0) {
            rest.push_back(arg);
            continue;
        }
        if (arg == "--once" || arg == "--no-db") {
            (arg == "--once" ? out.once : out.off) = true;
            continue;
        }
        if (arg == "--history" || arg == "--sync") {
            (arg == "--history" ? out.history : out.sync) = true;
            continue;
        }
        std::string name = arg, value;
        bool hasValue = false;
        // Only an argument starting with "--" is split, at its first '=': "--db=a=b" gives the
        // name "--db" and the value "a=b". A bare word containing '=' stays whole.
        if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
            hasValue = true;
        }
        // An argument this function does not own passes through unchanged; this includes --port
        // when there is no --history.
        if (valued.count(name) == 0) {
            rest.push_back(arg);
            // Only unclaimed arguments starting with "--" are noted as options. A plain word stays
            // only in rest, where a later check catches it.
            if (arg.rfind("--", 0) == 0) others.push_back(name);
            continue;
        }
        // Without '=', the next argument is the value whatever it looks like, so "--station
        // --once" makes "--once" the station name.
        if (!hasValue) {
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
        }
        // An empty value is refused either way: "--db=" as much as "--db" followed by an empty
        // argument.
        if (value.empty()) {
            error = name + " needs a value";
            return false;
        }
        if (!seen.insert(name).second) {
            error = name + " given more than once";
            return false;
        }
        if (name == "--db")
            out.url = value;
        else if (name == "--station")
            out.station = value;
        else if (name == "--operator")
            out.operatorName = value;
        else if (name == "--port")
            out.port = value;
        else if (name == "--since")
            out.since = value;
        else if (name == "--format")
            out.format = value;
        else if (name == "--serial") {
            // The digit check runs first, so stoll never sees a sign, a space or a number too long
            // for it.
            if (!isNumber(value) || std::stoll(value) > 0xFFFFFFFFLL) {
                error = "--serial needs a serial number (0 to 4294967295), not \"" + value + "\"";
                return false;
            }
            out.serial = std::stoll(value);
        }
    }
    // The combinations are checked in this order, so a command line with several conflicts reports
    // only the first of them.
    if (out.once && (out.history || out.sync)) {
        error = std::string("--once does not go with ") + (out.history ? "--history" : "--sync");
        return false;
    }
    if (out.off && (out.once || out.history || out.sync || seen.count("--db") ||
                    seen.count("--station") || seen.count("--operator"))) {
        error = "--no-db keeps no records: it does not go with --once, --history, --sync, "
                "--db, --station or --operator";
        return false;
    }
    if (out.history && out.sync) {
        error = "--history and --sync do not go together";
        return false;
    }
    // These filters only mean something to --history. --port is not listed because without
    // --history it never reaches this point.
    if (!out.history && (out.serial || out.since || seen.count("--format"))) {
        error = std::string(out.serial  ? "--serial"
                            : out.since ? "--since"
                                        : "--format") +
                " only goes with --history";
        return false;
    }
    if ((out.history || out.sync) && !others.empty()) {
        error = others[0] + " does not go with " + (out.history ? "--history" : "--sync");
        return false;
    }
    // rest[0] is the program name, so any further entry, such as a plain word, is an argument
    // these modes do not take.
    if ((out.history || out.sync) && rest.size() > 1) {
        error = "unknown argument: " + rest[1];
        return false;
    }
    if (out.format != "table" && out.format != "json" && out.format != "csv") {
        error = "--format is table, json or csv, not \"" + out.format + "\"";
        return false;
    }
    // The environment is consulted only when --db was not given, and an empty QUILLET_DB counts as
    // unset.
    if (out.url.empty())
        if (const char* env = std::getenv("QUILLET_DB"); env && env[0]) out.url = env;
    // Replaces the caller's list with what was not taken, program name first.
    args = rest;
    return true;
}

// The section is built by concatenation so that the XDG_DATA_HOME entry can be left out of _WIN32
// builds at compile time.
std::string databaseHelpText() {
    return std::string("\n"
           "DATABASE AND HISTORY\n"
           "       Every board that answered is also committed to the station's database before\n"
           "       its outcome line (\"Finished.\" or \"Error:N\") is shown, so a station killed at\n"
           "       that moment keeps it: SQLite, by default $XDG_DATA_HOME/quillet/records.sqlite\n"
           "       (~/.local/share/quillet/records.sqlite; on Windows\n"
           "       %LOCALAPPDATA%\\Quillet\\records.sqlite), written ahead (WAL), one transaction\n"
           "       per record. Each record holds the --report fields plus id (unique), station\n"
           "       and operator; port is the slot.\n"
           "\n"
           "       --db PATH|URL\n"
           "              The database: a SQLite file, or the postgresql:// URI of a fleet's\n"
           "              server (libpq's form). With a server each record is committed at the\n"
           "              station first, then sent; a board is never held back by the server.\n"
           "              While it cannot be reached, standard error says so and how many\n"
           "              records wait; they are sent, once each (the server keeps one record\n"
           "              per id), after the next board or with --sync. The server's tables\n"
           "              are made on first use. Default: QUILLET_DB, else the station's file.\n"
           "       --station NAME\n"
           "              The station in the records (default: the host name).\n"
           "       --operator NAME\n"
           "              The operator in the records (default: none, null).\n"
           "       --history [--serial N] [--port PORT] [--since DATE] [--format table|json|csv]\n"
           "              Shows the records, oldest first, and uploads nothing: --serial,\n"
           "              --port and --since choose them (DATE is UTC: 2026-12-13 or\n"
           "              2026-12-13T04:00[:15[.250]][Z]); --format table (the default) is for\n"
           "              reading, json gives one object a line with the --report field names\n"
           "              plus id, station and operator, csv a header row and one row a record\n"
           "              (a text starting with =, +, - or @ gets a leading ' so that a\n"
           "              spreadsheet keeps it as text).\n"
           "       --once\n"
           "              A board whose serial number already has a finished record for this\n"
           "              image (same SHA-256) in the database in use (the server's when it\n"
           "              answers, else the station's) is not programmed again: after its\n"
           "              identification no file is chosen, so it stays in its bootloader with\n"
           "              its application untouched (which it starts at its next power-on).\n"
           "              The log says \"Already done: board N has this image; left as it is.\",\n"
           "              the record \"skipped\"; the summary counts it and it fails nothing.\n"
           "       --no-db\n"
           "              Keeps no station records for this run: the --report file alone, if\n"
           "              any.\n"
           "       --sync\n"
           "              Sends the records waiting for the server, says how many went and how\n"
           "              many still wait, and uploads nothing (status 1 when the server cannot\n"
           "              be reached).\n"
           "\n"
           "       QUILLET_DB\n"
           "              The database when --db is not given.\n") +
#ifndef _WIN32
           "       XDG_DATA_HOME\n"
           "              The folder of the station's database.\n" +
#endif
           std::string();
}

}  // namespace quillet::cli
