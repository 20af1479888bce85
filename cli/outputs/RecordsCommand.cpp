/*
 * Runs --history and --sync against the station's SQLite file or a server. It builds the filter
 * from the options, opens only the stores the command needs, then either sends the waiting records
 * to the server and reports the counts on stderr, or streams the matching records to stdout in the
 * chosen format. Exit status 2 is for bad options and a server that cannot be opened; 1 is for a
 * store error, a station file that cannot be opened or an output that fails; 0 is for success.
 */
#include "cli/outputs/RecordsCommand.h"

#include <cstdio>

#include <nlohmann/json.hpp>

#include "records/History.h"
#include "records/Outbox.h"
#include "records/SqliteStore.h"
#include "records/OneLine.h"
#include "records/StationDatabase.h"

namespace quillet::cli {

using records::oneLine;

using records::StoreError;

namespace {

using records::isServerUrl;
using records::openServer;

std::unique_ptr<records::SqliteStore> openStation(const std::string& named, std::string& error) {
    return records::openStationFile(named, error);
}

}  // namespace

int runRecordsCommand(const DatabaseOptions& options) {
    std::string error;
    // Errors go through oneLine(), so a multi-line message still prints as one stderr line.
    auto fail = [](const std::string& text, int status) {
        std::fprintf(stderr, "quillet-cli: %s\n", oneLine(text).c_str());
        return status;
    };
    records::HistoryFilter filter;
    filter.serial = options.serial;
    filter.port = options.port;
    if (options.since) {
        filter.since = records::sinceStamp(*options.since);
        // An unreadable --since is a usage error, status 2.
        if (!filter.since)
            return fail(
                "--since needs a UTC date such as 2026-12-13 or 2026-12-13T04:00:15, not \"" +
                    *options.since + "\"",
                2);
    }
    const bool server = isServerUrl(options.url);
    if (options.sync && !server)
        return fail(
            "--sync sends the waiting records to a server: give --db postgresql://... "
            "(or QUILLET_DB)",
            2);
    // The history of a server is read there; the station's file is not needed for it.
    std::unique_ptr<records::SqliteStore> local;
    if (!server || options.sync) {
        // With a server URL the station's file is opened by the empty name; only a local URL is
        // itself the file's name.
        local = openStation(server ? "" : options.url, error);
        if (!local) return fail(error, 1);
    }
    std::unique_ptr<records::RecordStore> remote;
    if (server) {
        remote = openServer(options.url, error);
        if (!remote) return fail(error, 2);
    }
    try {
        if (options.sync) {
            records::Outbox outbox(*local, *remote);
            size_t sent = 0;
            std::string why;
            // The send error is caught here, so the count line still prints with what is left
            // waiting; sent stays 0 when sendWaiting() threw.
            try {
                sent = outbox.sendWaiting();
            } catch (const StoreError& e) {
                why = e.what();
            }
            const size_t left = local->waitingCount();
            std::fprintf(stderr, "quillet-cli: %zu sent to %s; %s waiting.\n", sent,
                         remote->where().c_str(), records::recordsAre(left).c_str());
            if (!why.empty()) return fail("cannot send records: " + why, 1);
            return 0;
        }
        // By here --sync has returned, so this is the history of the server when one is given,
        // else of the station file.
        records::RecordStore& store = remote ? *remote : *local;
        // Each record written as it is read: a history of millions in the
        // memory of one.
        struct OutputFailed {};
        records::HistoryWriter writer(*records::historyFormat(options.format),
                                      [](const std::string& text) {
                                          if (std::fwrite(text.data(), 1, text.size(), stdout) !=
                                              text.size())
                                              throw OutputFailed{};
                                      });
        try {
            // In JSON the stored text is passed on as it is; a text that does not parse becomes a
            // StoreError naming the store.
            if (*records::historyFormat(options.format) == records::HistoryFormat::Json) {
                // JSON as the store has it (a server's json column) or as made
                // from the columns.
                store.forEachText(filter, [&](const std::string& text) {
                    try {
                        writer.addText(text);
                    } catch (const nlohmann::json::exception& e) {
                        throw StoreError(store.where() + ": a stored record does not parse: " +
                                         e.what());
                    }
                });
            } else {
                store.forEach(filter, [&writer](const records::Record& r) { writer.add(r); });
            }
            // Runs after the last record; what it writes also goes through the sink and can throw
            // OutputFailed.
            writer.end();
        } catch (const OutputFailed&) {
            return 1;
        }
        // The flush catches a write failure still held in stdout's buffer.
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const StoreError& e) {
        return fail(e.what(), 1);
    }
}

}  // namespace quillet::cli
