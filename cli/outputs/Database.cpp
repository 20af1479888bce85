#include "cli/outputs/Database.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>

#include "cli/outputs/OneLine.h"
#include "records/History.h"
#include "records/Outbox.h"
#include "records/ServerLookup.h"
#include "records/SqliteStore.h"
#include "records/Station.h"
#include "records/StationDatabase.h"

namespace quillet::cli {

using records::Record;
using records::StoreError;

namespace {

std::string recordsText(size_t n) {
    return std::to_string(n) + (n == 1 ? " record is" : " records are");
}

using records::isServerUrl;
using records::openServer;

std::unique_ptr<records::SqliteStore> openStation(const std::string& named, std::string& error) {
    return records::openStationFile(named, error);
}

}  // namespace

struct Database::Impl {
    std::string station, operatorName;
    bool once = false;
    std::unique_ptr<records::SqliteStore> local;
    std::unique_ptr<records::RecordStore> server;
    std::unique_ptr<records::Outbox> outbox;
    // --once's questions to the server, on a connection of their own.
    std::unique_ptr<records::ServerLookup> lookup;
    std::mutex mutex;  // guards message
    std::function<void(const std::string&)> message;
    std::atomic<bool> failed{false};
    // This run's records by serial number: the slot (port) and record id of
    // each, to flag a serial that two slots report.
    std::mutex seenMutex;
    std::map<long long, std::vector<std::pair<std::string, std::string>>> seen;

    void add(const Record& r) {
        if (outbox)
            outbox->add(r);
        else
            local->add(r);
    }
    // The record as it is to be committed: flagged, with the records of this
    // run from other slots that have its serial number flagged too. Called
    // with seenMutex held.
    void flagDuplicates(Record& r);

    void say(const std::string& text) {
        std::function<void(const std::string&)> m;
        {
            std::lock_guard lock(mutex);
            m = message;
        }
        if (m)
            m(text);
        else
            std::fprintf(stderr, "quillet-cli: %s\n", oneLine(text).c_str());
    }
};

void Database::Impl::flagDuplicates(Record& r) {
    const long long serial = r.number("serial");
    const std::string port = r.text("port");
    if (serial < 0) return;
    auto& slots = seen[serial];
    std::vector<std::string> others;
    for (const auto& [p, id] : slots)
        if (p != port && std::find(others.begin(), others.end(), p) == others.end())
            others.push_back(p);
    slots.emplace_back(port, r.id);
    if (others.empty()) return;
    r.fields["duplicate_serial"] = others;
    std::string list;
    for (const auto& p : others) list += (list.empty() ? "" : ", ") + p;
    say("serial " + std::to_string(serial) + " on " + port + " was already seen on " + list +
        " in this run: a cloned serial number or a mis-wired fixture.");
    // The earlier records learn of this one too.
    for (const auto& [p, id] : slots) {
        if (p == port) continue;
        auto earlier = local->byId(id);
        if (!earlier) continue;
        std::vector<std::string> flagged;
        if (const auto it = earlier->fields.find("duplicate_serial");
            it != earlier->fields.end() && it->is_array())
            flagged = it->get<std::vector<std::string>>();
        if (std::find(flagged.begin(), flagged.end(), port) != flagged.end()) continue;
        flagged.push_back(port);
        earlier->fields["duplicate_serial"] = flagged;
        local->replace(*earlier, outbox != nullptr);
    }
}

Database::Database(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

Database::~Database() {
    if (impl_->lookup) impl_->lookup->finish();
    if (impl_->outbox) impl_->outbox->finish();
}

std::unique_ptr<Database> Database::open(const DatabaseOptions& options, std::string& error) {
    auto impl = std::make_unique<Impl>();
    impl->station = options.station.empty() ? records::hostName() : options.station;
    impl->operatorName = options.operatorName;
    impl->once = options.once;
    const bool server = isServerUrl(options.url);
    impl->local = openStation(server ? "" : options.url, error);
    if (!impl->local) return nullptr;
    if (server) {
        impl->server = openServer(options.url, error);
        if (!impl->server) return nullptr;
        const auto say = [raw = impl.get()](const std::string& t) { raw->say(t); };
        if (options.once) {
            // A short limit of its own: the lookups never wait behind the sending.
            auto lookupServer = openServer(options.url, error, std::chrono::seconds(5));
            if (!lookupServer) return nullptr;
            impl->lookup = std::make_unique<records::ServerLookup>(std::move(lookupServer), say);
        }
        try {
            impl->outbox = std::make_unique<records::Outbox>(*impl->local, *impl->server, say);
            // Records from before go at once; a server that refuses says why.
            if (const size_t n = impl->local->waitingCount(); n > 0) {
                impl->say(recordsText(n) + " waiting for the server " + impl->server->where() +
                          "; sending them.");
                impl->outbox->sendSoon();
            }
        } catch (const StoreError& e) {
            error = e.what();
            return nullptr;
        }
    }
    return std::unique_ptr<Database>(new Database(std::move(impl)));
}

void Database::setMessages(std::function<void(const std::string&)> message) {
    std::lock_guard lock(impl_->mutex);
    impl_->message = std::move(message);
}

bool Database::commit(const std::string& reportLine) {
    try {
        Record record = records::makeRecord(records::Json::parse(reportLine), impl_->station,
                                            impl_->operatorName);
        // One commit at a time (the station's file takes one anyway): an
        // earlier record is in the file before a later one looks for it.
        std::lock_guard lock(impl_->seenMutex);
        impl_->flagDuplicates(record);
        impl_->add(record);
        return true;
    } catch (const StoreError& e) {
        impl_->failed = true;
        impl_->say(std::string("cannot record the board: ") + e.what());
    } catch (const nlohmann::json::exception& e) {
        impl_->failed = true;
        impl_->say(std::string("cannot record the board: ") + e.what());
    }
    return false;
}

bool Database::failed() const {
    return impl_->failed;
}

bool Database::alreadyDone(uint32_t serial, const std::string& imageSha256) {
    if (!impl_->once) return false;
    // The station's own records first: they hold every board done here,
    // sent or still waiting for the server.
    try {
        if (impl_->local->hasFinished(serial, imageSha256)) return true;
    } catch (const StoreError& e) {
        impl_->say(std::string("--once: ") + e.what());
    }
    // The fleet's server for boards done at other stations, within a short
    // budget: a server that does not answer in time is not waited for.
    if (impl_->lookup)
        if (const auto found = impl_->lookup->hasFinished(serial, imageSha256)) return *found;
    return false;
}

void Database::finish(const std::function<bool()>& stopAsked) {
    if (impl_->lookup) impl_->lookup->finish();
    if (!impl_->outbox) return;
    impl_->outbox->finish(std::chrono::steady_clock::now() + records::Outbox::kFinishLimit,
                          stopAsked);
    try {
        if (const size_t n = impl_->local->waitingCount(); n > 0)
            impl_->say(recordsText(n) + " waiting for the server " + impl_->server->where() +
                       "; they are sent after the next board, or with quillet-cli --sync.");
    } catch (const StoreError& e) {
        impl_->say(e.what());
    }
}

int runRecordsCommand(const DatabaseOptions& options) {
    std::string error;
    auto fail = [](const std::string& text, int status) {
        std::fprintf(stderr, "quillet-cli: %s\n", oneLine(text).c_str());
        return status;
    };
    records::HistoryFilter filter;
    filter.serial = options.serial;
    filter.port = options.port;
    if (options.since) {
        filter.since = records::sinceStamp(*options.since);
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
            try {
                sent = outbox.sendWaiting();
            } catch (const StoreError& e) {
                why = e.what();
            }
            const size_t left = local->waitingCount();
            std::fprintf(stderr, "quillet-cli: %zu sent to %s; %s waiting.\n", sent,
                         remote->where().c_str(), recordsText(left).c_str());
            if (!why.empty()) return fail("cannot send records: " + why, 1);
            return 0;
        }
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
            store.forEachText(filter, [&](const std::string& text) {
                try {
                    writer.addText(text);
                } catch (const nlohmann::json::exception& e) {
                    throw StoreError(store.where() + ": a stored record does not parse: " +
                                     e.what());
                }
            });
            writer.end();
        } catch (const OutputFailed&) {
            return 1;
        }
        return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const StoreError& e) {
        return fail(e.what(), 1);
    }
}

}  // namespace quillet::cli
