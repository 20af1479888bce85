/*
 * Turns argv into an Options value, or into one error text and no value. CLI11 only collects what
 * each option was given, every occurrence kept. The checks here then word every error: duplicates,
 * bad numbers and options that do not go together. recordsOptions checks the records' options
 * first. parseOptions returns early for help, version, --history or --sync, before any upload
 * option is looked at, and for --list-ports before --port, --file and the rate are required.
 */
#include "cli/arguments/Options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace quillet::cli {

// Compared as exact text at the end of parseOptions, so "0115200" is refused; Options' default
// baud is the last entry.
const std::vector<std::string> kSpeeds = {"115200", "256000", "921600", "4000000"};

namespace {

// Decimal digits only, at least one and at most `most`.
bool isDigits(const std::string& s, size_t most) {
    // The length cap keeps the later stoi and stoll in range: 9 digits fit an int, 10 fit a long
    // long.
    return !s.empty() && s.size() <= most &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// A count of 1 or more; false with `error` set otherwise.
bool countOf(const std::string& option, const std::string& text, int& out, std::string& error) {
    // Refuses "0" and "000" as well as signs, spaces and anything over 9 digits.
    if (!isDigits(text, 9) || std::stoi(text) == 0) {
        error = option + " needs a count of 1 or more, not \"" + text + "\"";
        return false;
    }
    out = std::stoi(text);
    return true;
}

// The single value of an option that takes one; false with `error` set when it
// was given more than once or empty.
bool single(const std::string& option, const std::vector<std::string>& given, std::string& out,
            std::string& error) {
    // Nothing given leaves `out` as it was, so a default set before the call survives.
    if (given.empty()) return true;
    if (given.size() > 1) {
        // Names the first two values, e.g. --baud 115200 --baud 921600 gives "--baud given more
        // than once (115200, 921600)".
        error = option + " given more than once (" + given[0] + ", " + given[1] + ")";
        return false;
    }
    if (given[0].empty()) {
        error = option + " needs a value";
        return false;
    }
    out = given[0];
    return true;
}

// What the records' options were given, each as often as it was.
struct RecordsGiven {
    // Raw values as collected, before single() picks the one allowed for each.
    std::vector<std::string> db, station, op, serial, since, format;
};

// The records' options: their values, and the ways they do not go together.
// `given` is every option's name in the order given.
bool recordsOptions(DatabaseOptions& r, std::vector<std::string>& ports,
                    const std::vector<std::string>& given, const RecordsGiven& g, bool listing,
                    std::string& error) {
    std::string text;
    if (!single("--db", g.db, r.url, error) || !single("--station", g.station, r.station, error) ||
        !single("--operator", g.op, r.operatorName, error) ||
        !single("--format", g.format, r.format, error))
        return false;
    if (!single("--serial", g.serial, text, error)) return false;
    if (!g.serial.empty()) {
        // Ten digits allow up to 9999999999, so the range is checked too: "4294967295" passes,
        // "4294967296" is refused.
        if (!isDigits(text, 10) || std::stoll(text) > 0xFFFFFFFFLL) {
            error = "--serial needs a serial number (0 to 4294967295), not \"" + text + "\"";
            return false;
        }
        r.serial = std::stoll(text);
    }
    text.clear();
    if (!single("--since", g.since, text, error)) return false;
    if (!g.since.empty()) r.since = text;
    // With --history, --port chooses records.
    if (r.history) {
        text.clear();
        if (!single("--port", ports, text, error)) return false;
        if (!ports.empty()) r.port = text;
        ports.clear();
    }
    // The order of these checks decides which conflict is reported when several apply.
    if (r.once && (r.history || r.sync)) {
        error = std::string("--once does not go with ") + (r.history ? "--history" : "--sync");
        return false;
    }
    if (r.off && (r.once || r.history || r.sync || !g.db.empty() || !g.station.empty() ||
                  !g.op.empty())) {
        error = "--no-db keeps no records: it does not go with --once, --history, --sync, "
                "--db, --station or --operator";
        return false;
    }
    if (r.history && r.sync) {
        error = "--history and --sync do not go together";
        return false;
    }
    // Without --history, --serial and --since are refused outright and --format only when not
    // listing ports; the message names the first of them that was set.
    if (!r.history && (r.serial || r.since || (!g.format.empty() && !listing))) {
        error = std::string(r.serial ? "--serial" : r.since ? "--since" : "--format") +
                (r.serial || r.since ? " only goes with --history"
                                     : " only goes with --history or --list-ports");
        return false;
    }
    // Listing ports takes table or json, so csv is refused here before the general check below.
    if (listing && !r.history && r.format != "table" && r.format != "json") {
        error = "--format with --list-ports is table or json, not \"" + r.format + "\"";
        return false;
    }
    // With --history or --sync every other option is refused, flags such as --yes included; --port
    // is allowed only with --history, so --sync --port COM3 gives "--port does not go with
    // --sync".
    if (r.history || r.sync) {
        static const std::vector<std::string> taken = {
            "--history", "--sync", "--db", "--station", "--operator",
            "--serial",  "--since", "--format", "--port"};
        for (const std::string& name : given)
            if (std::find(taken.begin(), taken.end(), name) == taken.end() ||
                (name == "--port" && r.sync)) {
                error = name + " does not go with " + (r.history ? "--history" : "--sync");
                return false;
            }
    }
    if (r.format != "table" && r.format != "json" && r.format != "csv") {
        error = "--format is table, json or csv, not \"" + r.format + "\"";
        return false;
    }
    // The environment is read last, so the conflict checks above saw only what the command line
    // gave.
    if (r.url.empty())
        if (const char* env = std::getenv("QUILLET_DB"); env && env[0]) r.url = env;
    return true;
}

// CLI11's own words, shortened to what matters on a command line.
std::string parseErrorText(const CLI::ParseError& e) {
    std::string text = e.what();
    // 41 is the length of the quoted prefix, so the substring keeps just the argument.
    if (const auto at = text.find("The following argument was not expected: ");
        at != std::string::npos)
        return "unknown argument: " + text.substr(at + 41);
    // Keeps the text before the first colon; with no colon the whole text stays.
    if (text.find("required") != std::string::npos && text.find("missing") != std::string::npos) {
        const auto colon = text.find(':');
        return text.substr(0, colon) + " needs a value";
    }
    return text;
}

}  // namespace

std::optional<Options> parseOptions(int argc, char** argv, std::string& error) {
    Options o;
    // Kept as given, before parsing, for the log's header.
    for (int i = 0; i < argc; ++i) o.commandLine.emplace_back(argv[i]);

    CLI::App app{"", "quillet-cli"};
    // With no arguments this drops CLI11's own help flag, so -h,--help can be added below as a
    // plain flag.
    app.set_help_flag();  // the program's own help text, see Help.cpp
    std::vector<std::string> ports, baud, file, log, report, repeat, count, timeout, serve,
        serveToken;
    RecordsGiven records;
    // Every option collects what it was given, each value once, never the
    // next argument; the checks below word the errors.
    const auto collect = [&app](const std::string& name, std::vector<std::string>& into) {
        return app.add_option(name, into)
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
            ->allow_extra_args(false);
    };
    collect("--port", ports);
    collect("--baud", baud);
    collect("--file", file);
    collect("--log", log);
    collect("--report", report);
    collect("--count", count);
    collect("--timeout", timeout);
    collect("--serve", serve);
    collect("--serve-token", serveToken);
    // --repeat may come bare or with a count; the option is kept so that its occurrences can be
    // counted.
    CLI::Option* repeatOption = collect("--repeat", repeat)->expected(0, 1);
    app.add_flag("--yes", o.yes);
    app.add_flag("--list-ports", o.listPorts);
    app.add_flag("-h,--help", o.help);
    app.add_flag("--version", o.version);
    // The station's records.
    collect("--db", records.db);
    collect("--station", records.station);
    collect("--operator", records.op);
    collect("--serial", records.serial);
    collect("--since", records.since);
    collect("--format", records.format);
    app.add_flag("--history", o.records.history);
    app.add_flag("--sync", o.records.sync);
    app.add_flag("--once", o.records.once);
    app.add_flag("--no-db", o.records.off);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        error = parseErrorText(e);
        return std::nullopt;
    }
    std::vector<std::string> given;
    // One name per occurrence, in command-line order, for the --history and --sync check.
    for (const CLI::Option* option : app.parse_order()) given.push_back(option->get_name());
    if (!recordsOptions(o.records, ports, given, records, o.listPorts, error))
        return std::nullopt;
    // Nothing below runs for these, so ports, file and rate go unchecked.
    if (o.help || o.version || o.records.history || o.records.sync) return o;

    // Only identical text counts as a duplicate here; COM3 and com3 both pass, and sameDeviceTwice
    // catches such pairs later.
    for (const auto& port : ports) {
        if (port.empty()) {
            error = "--port needs a value";
            return std::nullopt;
        }
        if (std::count(o.ports.begin(), o.ports.end(), port) > 0) {
            error = "port " + port + " given twice";
            return std::nullopt;
        }
        o.ports.push_back(port);
    }
    if (!single("--baud", baud, o.baud, error) || !single("--file", file, o.file, error) ||
        !single("--log", log, o.logFile, error) || !single("--report", report, o.reportFile, error))
        return std::nullopt;

    // A bare --repeat sets repeat and leaves repeatCount at 0, no limit; --repeat 3 sets 3.
    o.repeat = repeatOption->count() > 0;
    if (repeatOption->count() > 1) {
        error = "--repeat given more than once";
        return std::nullopt;
    }
    if (!repeat.empty() && !repeat[0].empty() &&
        !countOf("--repeat", repeat[0], o.repeatCount, error))
        return std::nullopt;
    std::string text;
    if (!single("--count", count, text, error)) return std::nullopt;
    if (!text.empty() && !countOf("--count", text, o.count, error)) return std::nullopt;
    text.clear();
    if (!single("--timeout", timeout, text, error)) return std::nullopt;
    if (!text.empty()) {
        char* end = nullptr;
        // The end pointer refuses trailing text such as "5s". isfinite refuses inf and nan, and
        // the bound refuses values above 1e7 seconds; "2.5" gives 2.5.
        o.timeoutSeconds = std::strtod(text.c_str(), &end);
        if (*end != '\0' || !std::isfinite(o.timeoutSeconds) || o.timeoutSeconds <= 0 ||
            o.timeoutSeconds > 1e7) {
            error = "--timeout needs a number of seconds greater than 0, not \"" + text + "\"";
            return std::nullopt;
        }
    }
    if (!single("--serve", serve, o.serve, error) ||
        !single("--serve-token", serveToken, o.serveToken, error))
        return std::nullopt;
    if (!o.serveToken.empty() && o.serve.empty()) {
        error = "--serve-token only goes with --serve";
        return std::nullopt;
    }
    if (!o.serve.empty() && !o.repeat) {
        error = "--serve only goes with --repeat";
        return std::nullopt;
    }
    // 0 stands for "not given" here, which works because countOf never accepts 0.
    if ((o.count > 0 || o.timeoutSeconds > 0) && !o.repeat) {
        error = std::string(o.count > 0 ? "--count" : "--timeout") + " only goes with --repeat";
        return std::nullopt;
    }

    // Listing ports needs no port, file or rate.
    if (o.listPorts) return o;
    if (o.ports.empty()) {
        error = "--port is required";
        return std::nullopt;
    }
    if (o.file.empty()) {
        error = "--file is required";
        return std::nullopt;
    }
    if (std::find(kSpeeds.begin(), kSpeeds.end(), o.baud) == kSpeeds.end()) {
        error = "unsupported rate " + o.baud + " (115200, 256000, 921600 or 4000000)";
        return std::nullopt;
    }
    return o;
}

}  // namespace quillet::cli
