#include "station/BoardLog.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <vector>

#include "records/MaskedUrl.h"
#include "records/Outbox.h"
#include "records/Record.h"
#include "records/ServerLookup.h"
#include "records/SqliteStore.h"
#include "records/Station.h"
#include "records/StationDatabase.h"

namespace quillet::station {

using records::Record;
using records::StoreError;

namespace {

std::string recordsText(size_t n) {
    return std::to_string(n) + (n == 1 ? " record is" : " records are");
}

}  // namespace

struct BoardLog::Impl {
    BoardLogConfig config;
    std::unique_ptr<records::SqliteStore> local;
    std::unique_ptr<records::RecordStore> server;
    std::unique_ptr<records::Outbox> outbox;  // after the stores it uses: ends first
    // `once`'s questions to the server, on a connection of their own.
    std::unique_ptr<records::ServerLookup> lookup;
    std::mutex messageMutex;
    Message message;
    std::atomic<bool> failed{false};
    // One commit at a time (the station's file takes one anyway): an earlier
    // record is in the file before a later one looks for it. Guards `seen`:
    // the records of this run by serial number, the port and id of each.
    std::mutex commitMutex;
    std::map<uint32_t, std::vector<std::pair<std::string, std::string>>> seen;

    ~Impl() {
        if (lookup) lookup->finish();
        if (outbox) outbox->finish();
    }

    void say(const std::string& text) {
        Message m;
        {
            std::lock_guard lock(messageMutex);
            m = message;
        }
        if (m) m(text);
    }
    void add(const Record& r) {
        if (outbox)
            outbox->add(r);
        else
            local->add(r);
    }
    // The ports of this run that reported `serial` before `port` did, said
    // when there are any.
    std::vector<std::string> otherPorts(uint32_t serial, const std::string& port);
    // Records the committed record `r` of `port` as seen, and lets the
    // earlier records of `serial` from `others` learn of it.
    void flagDuplicates(uint32_t serial, const std::string& port,
                        const std::vector<std::string>& others, Record& r);
};

std::vector<std::string> BoardLog::Impl::otherPorts(uint32_t serial, const std::string& port) {
    std::vector<std::string> others;
    for (const auto& [p, id] : seen[serial])
        if (p != port && std::find(others.begin(), others.end(), p) == others.end())
            others.push_back(p);
    if (others.empty()) return others;
    std::string list;
    for (const auto& p : others) list += (list.empty() ? "" : ", ") + p;
    say("serial " + std::to_string(serial) + " on " + port + " was already seen on " + list +
        " in this run: a cloned serial number or a mis-wired fixture.");
    return others;
}

// The record as it is to be committed: flagged, with the records of this run
// from other ports that have its serial number flagged too.
void BoardLog::Impl::flagDuplicates(uint32_t serial, const std::string& port,
                                    const std::vector<std::string>& others, Record& r) {
    auto& slots = seen[serial];
    slots.emplace_back(port, r.id);
    if (others.empty()) return;
    r.fields["duplicate_serial"] = others;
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

BoardLog::BoardLog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BoardLog::~BoardLog() = default;

std::unique_ptr<BoardLog> BoardLog::open(const BoardLogConfig& config, std::string& error,
                                         Message message) {
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    if (impl->config.station.empty()) impl->config.station = records::hostName();
    impl->message = std::move(message);
    const bool server = records::isServerUrl(config.url);
    impl->local = records::openStationFile(server ? "" : config.url, error);
    if (!impl->local) return nullptr;
    if (server) {
        impl->server = records::openServer(config.url, error);
        if (!impl->server) return nullptr;
        const auto say = [raw = impl.get()](const std::string& t) { raw->say(t); };
        if (config.once) {
            // A short limit of its own: the lookups never wait behind the sending.
            auto lookupServer = records::openServer(config.url, error, std::chrono::seconds(5));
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
    return std::unique_ptr<BoardLog>(new BoardLog(std::move(impl)));
}

std::string BoardLog::whereKept(const std::string& url) {
    if (records::isServerUrl(url)) return "the server " + records::maskedUrl(url);
    if (!url.empty()) return url;
    std::string error;
    return records::defaultDatabasePath(error);
}

void BoardLog::setMessages(Message message) {
    std::lock_guard lock(impl_->messageMutex);
    impl_->message = std::move(message);
}

std::optional<std::string> BoardLog::commit(const records::BoardRecord& board,
                                            const records::ImageInfo& image) {
    try {
        const BoardLogConfig& c = impl_->config;
        std::lock_guard lock(impl_->commitMutex);
        // A serial number that other ports of this run reported is said first.
        const bool flag = c.flagDuplicates && board.facts.serialNumber.has_value();
        const uint32_t serial = flag ? *board.facts.serialNumber : 0;
        const std::string port = board.port;
        const std::vector<std::string> others =
            flag ? impl_->otherPorts(serial, port) : std::vector<std::string>{};
        Record record = records::makeRecord(records::reportObject(board, image, c.program),
                                            c.station, c.operatorName);
        if (flag) impl_->flagDuplicates(serial, port, others, record);
        impl_->add(record);
        return std::nullopt;
    } catch (const StoreError& e) {
        impl_->failed = true;
        return std::string(e.what());
    } catch (const nlohmann::json::exception& e) {
        impl_->failed = true;
        return std::string(e.what());
    }
}

bool BoardLog::failed() const {
    return impl_->failed;
}

bool BoardLog::alreadyDone(uint32_t serial, const std::string& imageSha256) {
    if (!impl_->config.once) return false;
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

void BoardLog::finish(const std::function<bool()>& stopAsked) {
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

}  // namespace quillet::station
