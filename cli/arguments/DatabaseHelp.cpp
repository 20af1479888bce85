// The records' part of --help and of the manual page.
#include "cli/arguments/Help.h"

namespace quillet::cli {

std::string databaseHelpText() {
    return std::string("\n"
           "DATABASE AND HISTORY\n"
           "       Every board that answered is also committed to the station's database before\n"
           "       its outcome line (\"Finished.\" or \"Error:N\") is shown, so a station killed at\n"
#ifdef _WIN32
           "       that moment keeps it: SQLite, by default %LOCALAPPDATA%\\Quillet\\records.sqlite,\n"
           "       written ahead (WAL), one transaction per record. Each record holds the\n"
           "       --report fields plus id (unique), station and operator; port is the slot.\n"
#else
           "       that moment keeps it: SQLite, by default $XDG_DATA_HOME/quillet/records.sqlite\n"
           "       (~/.local/share/quillet/records.sqlite), written ahead (WAL), one transaction\n"
           "       per record. Each record holds the --report fields plus id (unique), station\n"
           "       and operator; port is the slot.\n"
#endif
#ifndef QUILLET_HAVE_POSTGRESQL
           "\n"
           "       --db PATH\n"
           "              The database: a SQLite file (this build has no client for a fleet's\n"
           "              PostgreSQL server). Default: QUILLET_DB, else the station's file.\n"
           "              One that cannot be used stops the run before any port is opened;\n"
           "              --no-db runs without.\n"
#else
           "\n"
           "       --db PATH|URL\n"
           "              The database: a SQLite file, or the postgresql:// URI of a fleet's\n"
           "              server (libpq's form). With a server each record is committed at the\n"
           "              station first, then sent; a board is never held back by the server.\n"
           "              While it cannot be reached, standard error says so and how many\n"
           "              records wait; they are sent, once each (the server keeps one record\n"
           "              per id), after the next board or with --sync. The server's tables\n"
           "              are made on first use. Default: QUILLET_DB, else the station's file.\n"
           "              One that cannot be used stops the run before any port is opened;\n"
           "              --no-db runs without.\n"
#ifdef _WIN32
           "              This build's client has no TLS: the server is reached unencrypted\n"
           "              (sslmode=require fails), so keep it on the line's own network.\n"
#endif
#endif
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
           "              image (same SHA-256) at the station, or on the server when it answers\n"
           "              within 0.2 s, is not programmed again: after its\n"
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
           "              The database when --db is not given. A server's password belongs\n"
#ifdef _WIN32
           "              there or in %APPDATA%\\postgresql\\pgpass.conf, never on the command\n"
           "              line.\n") +
#else
           "              there or in ~/.pgpass, never on the command line.\n") +
#endif
#ifndef _WIN32
           "       XDG_DATA_HOME\n"
           "              The folder of the station's database.\n" +
#endif
           std::string();
}

}  // namespace quillet::cli
