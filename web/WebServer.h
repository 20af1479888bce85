// The station seen from a browser: an HTTP server inside the program that
// shows the station's slots live, its totals and last boards, the history of
// the store in use and, when that store is a fleet's server, the fleet. It
// only reads: nothing done through it reaches a port.
//
// The port threads never wait for it: they only feed the StationView, which
// the server's own threads read. A browser that reads slowly or not at all
// holds one of the server's threads, never a board.
#pragma once

#include <memory>
#include <string>

#include "station/StationView.h"

namespace quillet::web {

struct WebConfig {
    std::string host = "127.0.0.1";  // where to listen; any but loopback needs `token`
    int port = 0;                    // 0: any free port
    std::string token;               // "" for none (loopback only)
    std::string station;             // the station's name, for the page
    // The store whose records the history shows: a path ("" for the station's
    // default file) or a postgresql:// URI, which also gives the fleet view.
    std::string storeUrl;
    bool records = true;  // false: the station keeps no records (no history)
};

class WebServer {
  public:
    WebServer();
    ~WebServer();  // stops
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens and serves on threads of its own. False, with `error` set, when
    // the address cannot be had, or a token is missing for it.
    bool start(const WebConfig& config, station::StationView& view, std::string& error);
    // Ends every stream and connection and waits for the server's threads.
    void stop();

    // The port listened on (the free one found for 0).
    int port() const;
    // "http://127.0.0.1:8080/"
    std::string url() const;

    // How many event streams a server keeps open at once; one more is refused.
    static constexpr int kMaxStreams = 32;

    struct Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

// Whether this build serves pages at all (the Windows build does not).
bool webServerBuilt();

}  // namespace quillet::web
