#include "station/BoardLog.h"

#include <chrono>

namespace quillet::station {

Ending endingOf(const protocol::UploadResult& result, bool skipped) {
    if (skipped) return {"skipped", records::kCodeSkipped};
    switch (protocol::outcomeOf(result)) {
        case protocol::Outcome::Finished:
            return {"finished", protocol::kNoError};
        case protocol::Outcome::Failed:
            return {"failed", result.error};
        case protocol::Outcome::Cancelled:
            break;
    }
    return {"cancelled", records::kCodeCancelled};
}

Ending cutEnding() {
    return {"cut", records::kCodeCut};
}

records::BoardRecord boardRecord(const std::string& port, int number, const Ending& ending,
                                 const records::BoardFacts& facts) {
    records::BoardRecord rec;
    rec.port = port;
    rec.board = number;
    rec.result = ending.result;
    rec.code = ending.code;
    rec.facts = facts;
    rec.endedAt = std::chrono::system_clock::now();
    rec.seconds = facts.secondsConnected();
    return rec;
}

}  // namespace quillet::station

// The log itself, where this target has SQLite (else BoardLogNone.cpp).
#ifdef QUILLET_BOARD_LOG_RECORDS

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>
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
using records::SqliteStore;
using records::StoreError;
using Change = SqliteStore::Change;

namespace {

// What marks a record of a board under way in this program: "host pid",
// and on a line of its own the run's --report file when it has one.
std::string underWayMark(const std::string& report) {
    return records::hostName() + " " + std::to_string(records::processId()) +
           (report.empty() ? std::string() : "\n" + report);
}

// The file's path made absolute (what two runs started from different
// folders compare); as given when it cannot be.
std::string absolutePath(const std::string& path) {
    if (path.empty()) return path;
    std::error_code error;
    const auto full = std::filesystem::weakly_canonical(std::filesystem::absolute(path, error),
                                                        error);
    return error ? path : full.string();
}

}  // namespace

struct BoardLog::Impl {
    BoardLogConfig config;
    std::unique_ptr<SqliteStore> local;   // read: history, --once, the outbox
    std::unique_ptr<SqliteStore> writer;  // the committing thread's own connection
    std::unique_ptr<records::RecordStore> server;
    std::unique_ptr<records::Outbox> outbox;  // after the stores it uses: ends first
    // `once`'s questions to the server, on a connection of their own.
    std::unique_ptr<records::ServerLookup> lookup;
    std::mutex messageMutex;
    Message message;
    // What the start found to say of boards a killed program left under way:
    // said through the messages the front end sets (its console never waits
    // for a stalled terminal), or before the first record.
    std::vector<std::string> heldNotes;
    std::atomic<bool> failed{false};
    std::string mark;  // underWayMark()
    std::vector<Record> unreported;

    // The records of this run by serial number, the port and id of each.
    // Guarded by `queueMutex`: a record is queued in the order it was
    // flagged, so the flags of earlier records follow them into the file.
    std::map<uint32_t, std::vector<std::pair<std::string, std::string>>> seen;
    // The boards under way now by serial number: the port of each.
    std::multimap<uint32_t, std::string> engaged;

    // Work for the committing thread: each job's changes in one transaction
    // with those of every other job queued by then.
    struct Job {
        std::vector<Change> changes;
        bool done = false;
        std::optional<std::string> error;
    };
    std::mutex queueMutex;
    std::condition_variable queued, committed;
    std::deque<Job*> queue;
    bool stopping = false;
    std::thread committer;

    ~Impl() {
        {
            std::lock_guard lock(queueMutex);
            stopping = true;
        }
        queued.notify_all();
        if (committer.joinable()) committer.join();
        // A run that ends has said what it found and written its --report
        // lines: its records are no longer anyone's to complete.
        if (local) try {
                letGo();
                if (!config.report.empty()) local->unmark(mark);
            } catch (const StoreError&) {
            }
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
    void sayHeld() {
        std::vector<std::string> notes;
        {
            std::lock_guard lock(messageMutex);
            notes.swap(heldNotes);
        }
        for (const auto& n : notes) say(n);
    }

    // Queued with `lock` held; waits for its transaction.
    std::optional<std::string> submit(Job& job, std::unique_lock<std::mutex>& lock) {
        queue.push_back(&job);
        queued.notify_one();
        committed.wait(lock, [&job] { return job.done; });
        if (job.error) failed = true;
        return job.error;
    }

    void commitLoop();
    // The ports of this run that reported `serial` before `port` did, said
    // when there are any.
    std::vector<std::string> otherPorts(uint32_t serial, const std::string& port);
    // Notes the record `id` of `port` as seen; the earlier records of
    // `serial` from other ports learn of it (changes added to `job`).
    void flagEarlier(uint32_t serial, const std::string& port, const std::string& id, Job& job);
    // Finds the boards that a program now gone left under way (to be said)
    // and the records it kept for its --report file.
    void sayInterrupted();
    // Their marks taken away; those under way go to the server as they are.
    void letGo();
    std::vector<std::string> interruptedIds, keptIds;  // guarded by messageMutex
};

void BoardLog::Impl::commitLoop() {
    std::unique_lock lock(queueMutex);
    for (;;) {
        queued.wait(lock, [this] { return !queue.empty() || stopping; });
        if (queue.empty()) return;
        // Every record queued by now goes in one transaction: one sync to
        // the disk for the boards that ended together.
        std::deque<Job*> batch;
        batch.swap(queue);
        lock.unlock();
        std::vector<Change> changes;
        bool forServer = false;
        for (const Job* job : batch)
            for (const Change& c : job->changes) {
                changes.push_back(c);
                forServer = forServer || c.forServer;
            }
        std::optional<std::string> error;
        try {
            writer->commit(changes);
        } catch (const StoreError& e) {
            error = e.what();
        }
        if (!error && forServer && outbox) outbox->sendSoon();
        lock.lock();
        // A file that could not take them (locked past the time a write
        // waits, full) takes none of those queued meanwhile either: the
        // line stops, and no port waits for a second try.
        if (error) {
            for (Job* job : queue) batch.push_back(job);
            queue.clear();
        }
        for (Job* job : batch) {
            job->error = error;
            job->done = true;
        }
        committed.notify_all();
    }
}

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

void BoardLog::Impl::flagEarlier(uint32_t serial, const std::string& port, const std::string& id,
                                 Job& job) {
    auto& slots = seen[serial];
    for (const auto& [p, earlier] : slots) {
        if (p == port) continue;
        Change flag;
        flag.kind = Change::Kind::Flag;
        flag.record.id = earlier;
        flag.port = port;
        flag.forServer = outbox != nullptr;
        job.changes.push_back(std::move(flag));
    }
    slots.emplace_back(port, id);
}

void BoardLog::Impl::sayInterrupted() {
    const std::string host = records::hostName();
    std::vector<std::string> ids, kept;
    for (const auto& [r, mark] : local->underWay()) {
        // A board under way in a program that still runs (another station
        // on the same file, another run here) is that program's.
        const size_t lineEnd = mark.find('\n');
        const std::string by = mark.substr(0, lineEnd);
        const std::string report = lineEnd == std::string::npos ? "" : mark.substr(lineEnd + 1);
        const size_t space = by.rfind(' ');
        if (space == std::string::npos || by.substr(0, space) != host) continue;
        const long long pid = std::atoll(by.c_str() + space + 1);
        if (pid == records::processId() || records::processRuns(pid)) continue;
        if (!report.empty() && report == config.report) unreported.push_back(r);
        if (r.result != records::kResultInterrupted) {
            kept.push_back(r.id);  // its last record, kept before the program was killed
            continue;
        }
        heldNotes.push_back(
            "board " + std::to_string(r.board) + " on " + r.port +
            (r.serial ? " (serial " + std::to_string(*r.serial) + ")" : std::string()) +
            " was under way when the program (process " + std::to_string(pid) +
            ") stopped without ending: it is recorded as interrupted.");
        ids.push_back(r.id);
    }
    // Let go once said (letGo()): a start killed before that says them again.
    interruptedIds = std::move(ids);
    keptIds = std::move(kept);
}

void BoardLog::Impl::letGo() {
    std::vector<std::string> ids, kept;
    {
        std::lock_guard lock(messageMutex);
        ids.swap(interruptedIds);
        kept.swap(keptIds);
    }
    if (!ids.empty()) local->ended(ids, outbox != nullptr);
    if (!kept.empty()) local->ended(kept, false);
}

BoardLog::BoardLog(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

BoardLog::~BoardLog() = default;

std::unique_ptr<BoardLog> BoardLog::open(const BoardLogConfig& config, std::string& error,
                                         Message message) {
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    if (impl->config.station.empty()) impl->config.station = records::hostName();
    impl->config.report = absolutePath(config.report);
    impl->mark = underWayMark(impl->config.report);
    impl->message = std::move(message);
    const bool server = records::isServerUrl(config.url);
    impl->local = records::openStationFile(server ? "" : config.url, error);
    if (!impl->local) return nullptr;
    try {
        impl->writer = std::make_unique<SqliteStore>(impl->local->where());
        // The log's checkpoints off the ports' path (and its file written out).
        impl->writer->checkpointAside();
    } catch (const StoreError& e) {
        error = e.what();
        return nullptr;
    }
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
        } catch (const StoreError& e) {
            error = e.what();
            return nullptr;
        }
    }
    try {
        impl->sayInterrupted();
        // Records from before go at once; a server that refuses says why.
        if (impl->outbox)
            if (const size_t n = impl->local->waitingCount(); n > 0) {
                impl->say(records::recordsAre(n) + " waiting for the server " +
                          impl->server->where() + "; sending them.");
                impl->outbox->sendSoon();
            }
    } catch (const StoreError& e) {
        error = e.what();
        return nullptr;
    }
    impl->committer = std::thread([raw = impl.get()] { raw->commitLoop(); });
    return std::unique_ptr<BoardLog>(new BoardLog(std::move(impl)));
}

std::string BoardLog::whereKept(const std::string& url) {
    if (records::isServerUrl(url)) return "the server " + records::maskedUrl(url);
    if (!url.empty()) return url;
    std::string error;
    return records::defaultDatabasePath(error);
}

bool BoardLog::stationFileExists(const std::string& url) {
    std::string file = records::isServerUrl(url) ? "" : url, error;
    if (file.empty()) file = records::defaultDatabasePath(error);
    std::error_code missing;
    return !file.empty() && std::filesystem::exists(file, missing);
}

void BoardLog::setMessages(Message message) {
    {
        std::lock_guard lock(impl_->messageMutex);
        impl_->message = std::move(message);
    }
    impl_->sayHeld();
}

std::optional<std::string> BoardLog::underWay(records::BoardRecord& board,
                                              const records::ImageInfo& image) {
    impl_->sayHeld();
    const BoardLogConfig& c = impl_->config;
    records::BoardRecord now = board;
    now.result = records::kResultInterrupted;
    now.code = records::kCodeInterrupted;
    now.endedAt = std::chrono::system_clock::now();
    now.seconds = board.facts.secondsConnected();
    Impl::Job job;
    Change change;
    change.kind = Change::Kind::Put;
    change.record = records::boardRecordOf(now, image, c.program, c.station, c.operatorName);
    change.underWay = impl_->mark;
    board.id = change.record.id;
    job.changes.push_back(std::move(change));
    std::unique_lock lock(impl_->queueMutex);
    if (board.facts.serialNumber) impl_->engaged.emplace(*board.facts.serialNumber, board.port);
    return impl_->submit(job, lock);
}

std::optional<std::string> BoardLog::commit(records::BoardRecord& board,
                                            const records::ImageInfo& image) {
    impl_->sayHeld();
    const BoardLogConfig& c = impl_->config;
    Impl::Job job;
    std::unique_lock lock(impl_->queueMutex);
    if (board.facts.serialNumber) {
        const auto [from, to] = impl_->engaged.equal_range(*board.facts.serialNumber);
        for (auto it = from; it != to; ++it)
            if (it->second == board.port) {
                impl_->engaged.erase(it);
                break;
            }
    }
    // A serial number that other ports of this run reported is said first.
    const bool flag = c.flagDuplicates && board.facts.serialNumber.has_value();
    const uint32_t serial = flag ? *board.facts.serialNumber : 0;
    if (flag) board.duplicateSerial = impl_->otherPorts(serial, board.port);
    if (board.id.empty()) board.id = records::newRecordId();
    // The earlier records of its serial number are flagged in the same
    // transaction, after the record itself.
    if (flag) impl_->flagEarlier(serial, board.port, board.id, job);
    Change change;
    change.kind = Change::Kind::Put;  // in place of its record under way, if any
    change.record = records::boardRecordOf(board, image, c.program, c.station, c.operatorName);
    change.forServer = impl_->outbox != nullptr;
    // Marked until the run's end when its line goes to a --report file.
    if (!c.report.empty()) change.underWay = impl_->mark;
    job.changes.insert(job.changes.begin(), std::move(change));
    return impl_->submit(job, lock);
}

void BoardLog::letGo() {
    try {
        impl_->letGo();
    } catch (const StoreError& e) {
        impl_->say(e.what());  // said again at the next start
    }
}

const std::vector<Record>& BoardLog::unreported() const {
    return impl_->unreported;
}

bool BoardLog::failed() const {
    return impl_->failed;
}

const std::string& BoardLog::program() const {
    return impl_->config.program;
}

bool BoardLog::alreadyDone(uint32_t serial, const std::string& imageSha256,
                           const std::string& port) {
    if (!impl_->config.once) return false;
    {
        // A serial that other ports of this run reported too, or that a
        // board on another port has at this moment, is a clone's: never
        // taken for a board already done.
        std::lock_guard lock(impl_->queueMutex);
        std::vector<std::string> ports;
        if (const auto it = impl_->seen.find(serial); it != impl_->seen.end())
            for (const auto& s : it->second) ports.push_back(s.first);
        const auto [from, to] = impl_->engaged.equal_range(serial);
        for (auto it = from; it != to; ++it) ports.push_back(it->second);
        if (!port.empty()) ports.push_back(port);
        std::sort(ports.begin(), ports.end());
        if (std::unique(ports.begin(), ports.end()) - ports.begin() > 1) {
            impl_->say("--once: serial " + std::to_string(serial) +
                       " is reported by more than one port: a cloned serial number is never "
                       "taken for a board already done; this board is programmed.");
            return false;
        }
    }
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
            impl_->say(records::recordsAre(n) + " waiting for the server " +
                       impl_->server->where() +
                       "; they are sent after the next board, or with quillet-cli --sync.");
    } catch (const StoreError& e) {
        impl_->say(e.what());
    }
}

}  // namespace quillet::station

#endif  // QUILLET_BOARD_LOG_RECORDS
