/*
 * Serves the station's page and JSON API with cpp-httplib on a thread of its own. `start` refuses
 * a non-loopback address without a token, opens the record store, registers the routes, sets
 * limits, binds and listens; `stop` undoes this. Connections run on a `BoundedPool` of fixed
 * threads with a short queue. A connection beyond that runs on the accepting thread with
 * `tRefused` set, which the pre-routing handler turns into a 503. That handler also holds a
 * tokenless server to loopback Host names and requires the token for `/api/`. The event stream and
 * CSV download are chunked providers that check `stopping` so `stop` can end them.
 */
#include "web/WebServer.h"

#include <httplib.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "records/FleetQuery.h"
#include "records/OneLine.h"
#include "records/StationDatabase.h"
#include "web/Access.h"
#include "web/ApiJson.h"
#include "web/Assets.h"
#include "web/HistoryQuery.h"

namespace quillet::web {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Threads that serve connections (an event stream holds one for its life),
// and connections that may wait for one; one more is answered at once with
// 503 and closed.
constexpr size_t kThreads = WebServer::kMaxStreams + 8;
// Connections queued beyond the busy threads; one more is refused.
constexpr size_t kWaiting = 16;
// A page's event stream gets one event at most every so often: a port's
// many small steps are seen together.
constexpr auto kEventPace = 100ms;
// A stream with nothing new says so now and then, so that a vanished
// browser is found out.
constexpr auto kKeepAlive = 15s;

// Set on the accepting thread for a connection that found every thread busy.
thread_local bool tRefused = false;

// Replaces httplib's task queue: a fixed set of threads, started in the constructor, and a bounded
// queue.
class BoundedPool final : public httplib::TaskQueue {
  public:
    BoundedPool(size_t threads, size_t waiting) : waiting_(waiting) {
        for (size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    }
    void enqueue(std::function<void()> fn) override {
        {
            std::lock_guard lock(mutex_);
            if (jobs_.size() < waiting_) {
                jobs_.push_back(std::move(fn));
                cv_.notify_one();
                return;
            }
        }
        // Every thread busy, the queue full: the connection is answered here
        // with 503 and closed, so that connections never pile up.
        tRefused = true;
        // Runs on the caller's thread; `tRefused` is thread-local, so only this call's pre-routing
        // handler sees it and answers 503.
        fn();
        tRefused = false;
    }
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        // Workers wake, finish any queued jobs and return; `join` waits for them all.
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

  private:
    void work() {
        for (;;) {
            std::function<void()> fn;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return stop_ || !jobs_.empty(); });
                // Returns only once stopping and the queue is empty, so jobs queued before
                // shutdown still run.
                if (jobs_.empty()) return;
                fn = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Run outside the lock so other workers can take jobs meanwhile.
            fn();
        }
    }

    size_t waiting_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    bool stop_ = false;
};

void sendJson(httplib::Response& res, const Json& j, int status = 200) {
    res.status = status;
    res.set_content(jsonText(j), "application/json; charset=utf-8");
}

void sendError(httplib::Response& res, int status, const std::string& why) {
    sendJson(res, Json{{"error", records::oneLine(why)}}, status);
}

// State of one event stream, shared with its provider lambda for the connection's life.
struct Stream {
    bool started = false;
    uint64_t version = 0;
    int boards = -1;  // boards ended when the last boards were sent
    Clock::time_point lastEvent{};
    Clock::time_point lastWrite{};
};

}  // namespace

bool webServerBuilt() {
    return true;
}

struct WebServer::Impl {
    WebConfig config;
    station::StationView* view = nullptr;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Read by stream and CSV providers on worker threads, hence atomic.
    std::atomic<bool> stopping{false};
    // Open event streams, incremented on open and decremented by the provider's release callback.
    std::atomic<int> streams{0};
    std::unique_ptr<records::RecordStore> store;
    std::unique_ptr<records::FleetQuery> fleet;
    std::string storeError;

    void routes();
    bool authorized(const httplib::Request& req) const {
        // With no token every request passes here; the Host check in pre-routing limits who can
        // reach it.
        if (config.token.empty()) return true;
        return sameToken(requestToken(req.get_header_value("Authorization"),
                                      req.get_header_value("Cookie")),
                         config.token);
    }
    bool streamStep(Stream& st, httplib::DataSink& sink);
    void history(const httplib::Request& req, httplib::Response& res, bool csv);
};

// Called repeatedly by the chunked provider; false ends the stream. The first call sends the retry
// hint and a snapshot at once. Later calls wait up to 500 ms for a new version and, if none, send
// a keep-alive after 15 s of silence. On a change they sleep until 100 ms after the last event,
// then send one snapshot covering every change so far.
bool WebServer::Impl::streamStep(Stream& st, httplib::DataSink& sink) {
    if (stopping) return false;
    auto write = [&](const std::string& text) {
        st.lastWrite = Clock::now();
        return sink.write(text.data(), text.size());
    };
    if (st.started) {
        const uint64_t now = view->waitForChange(st.version, 500ms);
        if (stopping) return false;
        if (now == st.version) {
            // ":" starts a comment line in an event stream, ignored by the browser but failing the
            // write if it has gone.
            if (Clock::now() - st.lastWrite >= kKeepAlive) return write(":\n\n");
            return true;
        }
        std::this_thread::sleep_until(st.lastEvent + kEventPace);
        if (stopping) return false;
    } else if (!write("retry: 2000\n\n")) {
        return false;
    }
    st.started = true;
    station::StationSnapshot s = view->snapshot(false);
    int boards = 0;
    for (const auto& slot : s.slots) boards += slot.boards;
    // The cheaper snapshot is taken first; the one with recent boards only when the board total
    // changed, e.g. from 40 to 41. The count is then redone from the newer snapshot.
    const bool withRecent = boards != st.boards;
    if (withRecent) {
        s = view->snapshot(true);
        boards = 0;
        for (const auto& slot : s.slots) boards += slot.boards;
    }
    // The version of the snapshot actually sent, so any later change wakes the next call.
    st.version = s.version;
    st.boards = boards;
    st.lastEvent = Clock::now();
    return write("event: station\ndata: " + jsonText(stationJson(s, config.station, withRecent)) +
                 "\n\n");
}

void WebServer::Impl::history(const httplib::Request& req, httplib::Response& res, bool csv) {
    // Without a store both history routes answer 404 with the reason kept at start.
    if (!store) return sendError(res, 404, storeError);
    std::string error;
    const auto query = historyQuery(
        [&](const char* name) -> std::optional<std::string> {
            if (!req.has_param(name)) return std::nullopt;
            return req.get_param_value(name);
        },
        error);
    if (!query) return sendError(res, 400, error);
    if (!csv) {
        try {
            const HistoryPage page = historyPage(*store, *query);
            Json rows = Json::array();
            for (const auto& r : page.records) rows.push_back(recordJson(r));
            sendJson(res, Json{{"total", page.total},
                               {"page", query->page},
                               {"size", query->size},
                               {"pages", (page.total + query->size - 1) / query->size},
                               {"records", std::move(rows)}});
        } catch (const records::StoreError& e) {
            sendError(res, 503, e.what());
        }
        return;
    }
    res.set_header("Content-Disposition", "attachment; filename=\"quillet-history.csv\"");
    res.set_chunked_content_provider(
        "text/csv; charset=utf-8", [this, q = *query](size_t, httplib::DataSink& sink) {
            struct Gone {};
            try {
                // Written as read; a browser that goes away ends the reading.
                historyCsv(*store, q, [&](const std::string& text) {
                    // Throwing `Gone` ends `historyCsv` mid-read; returning false then makes
                    // httplib drop the connection.
                    if (stopping || !sink.write(text.data(), text.size())) throw Gone{};
                });
                sink.done();
                return true;
            } catch (const Gone&) {
                return false;
            } catch (const records::StoreError& e) {
                // The header is out: the error goes as the last line.
                const std::string line = std::string("# ") + records::oneLine(e.what()) + "\r\n";
                sink.write(line.data(), line.size());
                sink.done();
                return true;
            }
        });
}

void WebServer::Impl::routes() {
    server.set_default_headers({
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'; "
         "img-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    });
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        // Set only for the connection `BoundedPool::enqueue` could not queue.
        if (tRefused) {
            res.set_header("Connection", "close");
            sendError(res, 503, "the station's page is busy: try again");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Without a token only this computer's own names reach the page.
        if (config.token.empty() && !loopbackHostHeader(req.get_header_value("Host"))) {
            sendError(res, 403, "this station's page answers only at its loopback address");
            return httplib::Server::HandlerResponse::Handled;
        }
        // The page's own files hold no data: only the API asks for the token.
        if (req.path.rfind("/api/", 0) == 0 && !authorized(req)) {
            res.set_header("WWW-Authenticate", "Bearer");
            sendError(res, 401, "this station's page needs its token");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Each path is captured by value, so each handler serves its own built-in asset.
    for (const char* path : {"/", "/app.css", "/app.js"}) {
        server.Get(path, [path](const httplib::Request&, httplib::Response& res) {
            const Asset* a = findAsset(path);
            res.set_content(a->body, a->contentType);
        });
    }
    // Tells the page which views it may offer and where the records are kept.
    server.Get("/api/info", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, Json{{"station", records::oneLine(config.station)},
                           {"history", store != nullptr},
                           {"fleet", fleet != nullptr},
                           {"store", store ? store->where() : ""}});
    });
    server.Get("/api/station", [this](const httplib::Request&, httplib::Response& res) {
        sendJson(res, stationJson(view->snapshot(true), config.station, true));
    });
    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& res) {
        // Incremented before the check, so two requests at once cannot both pass at the limit; the
        // excess one undoes its increment.
        if (++streams > kMaxStreams) {
            --streams;
            return sendError(res, 503, "too many pages are open on this station");
        }
        auto st = std::make_shared<Stream>();
        // Asks a proxy in front not to buffer, so events arrive as written.
        res.set_header("X-Accel-Buffering", "no");
        res.set_chunked_content_provider(
            "text/event-stream",
            [this, st](size_t, httplib::DataSink& sink) { return streamStep(*st, sink); },
            [this](bool) { --streams; });
    });
    server.Get("/api/history", [this](const httplib::Request& req, httplib::Response& res) {
        history(req, res, false);
    });
    server.Get("/api/history.csv", [this](const httplib::Request& req, httplib::Response& res) {
        history(req, res, true);
    });
    server.Get("/api/fleet", [this](const httplib::Request& req, httplib::Response& res) {
        // `fleet` exists only in a PostgreSQL build with a server store.
        if (!fleet) return sendError(res, 404, "the fleet view needs records on a PostgreSQL server");
        int days = 7;
        if (req.has_param("days")) {
            const std::string d = req.get_param_value("days");
            // Three digits at most before `stoi`, then the range 1 to 366.
            if (d.empty() || d.size() > 3 || d.find_first_not_of("0123456789") != std::string::npos ||
                std::stoi(d) < 1 || std::stoi(d) > 366)
                return sendError(res, 400, "days is a number from 1 to 366");
            days = std::stoi(d);
        }
        try {
            sendJson(res, fleetJson(fleet->report(days), days));
        } catch (const records::StoreError& e) {
            sendError(res, 503, e.what());
        }
    });
}

WebServer::WebServer() = default;

WebServer::~WebServer() {
    stop();
}

bool WebServer::start(const WebConfig& config, station::StationView& view, std::string& error) {
    // Starting again first stops and replaces any running server.
    stop();
    const std::string where = config.host + ":" + std::to_string(config.port);
    if (!isLoopback(config.host) && config.token.empty()) {
        error = "--serve " + where +
                ": any address but loopback needs a token (--serve-token FILE)";
        return false;
    }
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    impl->view = &view;
    // Three cases: no records, a server URL, or a station file; a failed open leaves `store` null
    // and the reason in `storeError`.
    if (!config.records) {
        impl->storeError = "this station keeps no records (--no-db)";
    } else if (records::isServerUrl(config.storeUrl)) {
        impl->store = records::openServer(config.storeUrl, impl->storeError);
#ifdef QUILLET_HAVE_POSTGRESQL
        if (impl->store) impl->fleet = std::make_unique<records::FleetQuery>(config.storeUrl);
#endif
    } else {
        impl->store = records::openStationFile(config.storeUrl, impl->storeError);
    }
    impl->routes();
    httplib::Server& s = impl->server;
    s.new_task_queue = [] { return new BoundedPool(kThreads, kWaiting); };
    // Only this program on the port (no second listener sharing it).
    s.set_socket_options([](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // Short timeouts and a 4096-byte body limit keep a slow or large request from holding one of
    // the few threads.
    s.set_read_timeout(5, 0);
    s.set_write_timeout(2, 0);
    s.set_keep_alive_timeout(5);
    s.set_keep_alive_max_count(100);
    s.set_payload_max_length(4096);
    int port = config.port;
    // Port 0 lets the system choose; `bind_to_any_port` returns the chosen port, and a failed bind
    // is marked -1.
    if (port == 0)
        port = s.bind_to_any_port(config.host);
    else if (!s.bind_to_port(config.host, port))
        port = -1;
    if (port <= 0) {
        error = "--serve " + where + ": cannot listen there (the port is taken, or the address " +
                "is not this computer's)";
        return false;
    }
    impl->port = port;
    // The thread keeps a raw pointer because `impl` is moved into `impl_` below; the object itself
    // does not move.
    Impl* raw = impl.get();
    impl->thread = std::thread([raw] { raw->server.listen_after_bind(); });
    // Listening before start() returns: a stop() right after finds it running.
    for (int i = 0; i < 500 && !raw->server.is_running(); ++i) std::this_thread::sleep_for(2ms);
    impl_ = std::move(impl);
    return true;
}

void WebServer::stop() {
    if (!impl_) return;
    // Set first, so stream and CSV providers return false and free their threads before the
    // server's threads are joined.
    impl_->stopping = true;
    impl_->server.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    // The store and fleet query are destroyed only after every thread that used them has ended.
    impl_.reset();
}

int WebServer::port() const {
    return impl_ ? impl_->port : 0;
}

std::string WebServer::url() const {
    if (!impl_) return {};
    const std::string& host = impl_->config.host;
    const bool v6 = host.find(':') != std::string::npos;
    return "http://" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(impl_->port) + "/";
}

}  // namespace quillet::web
