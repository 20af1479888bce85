// What a fleet's server knows of its stations, summed up by the server: per
// day, station and image the boards and how many passed; each station's last
// board; the failures by code. Read on a connection of its own, each question
// within a time limit, for a page that shows the fleet.
#pragma once

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct pg_conn;

namespace quillet::records {

struct FleetDay {
    std::string day;  // "2026-12-13" (UTC)
    std::string station;
    std::string image;  // the image's file name as its station gave it
    std::string imageSha256;
    long long boards = 0;  // every record, skipped ones included
    long long passed = 0;
    long long failed = 0;  // failed, cancelled, cut
    long long skipped = 0;
};

struct FleetStation {
    std::string station;
    std::string lastBoard;      // UTC, "2026-12-13T10:00:00.123Z"
    double silentSeconds = 0;   // since the last board, by the server's clock
    long long boardsToday = 0;  // since 00:00 UTC
};

struct FleetFailure {
    std::string station;
    int code = 0;
    long long count = 0;
};

struct FleetReport {
    std::vector<FleetDay> days;  // newest day first
    std::vector<FleetStation> stations;
    std::vector<FleetFailure> failures;  // most frequent first
};

class FleetQuery {
  public:
    // `conninfo`: the server's postgresql:// URI.
    explicit FleetQuery(std::string conninfo,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));
    ~FleetQuery();
    FleetQuery(const FleetQuery&) = delete;
    FleetQuery& operator=(const FleetQuery&) = delete;

    // The last `days` days (1..366). Throws StoreError.
    FleetReport report(int days);

  private:
    void connect();
    void drop();

    std::string conninfo_;
    std::chrono::milliseconds limit_;
    pg_conn* conn_ = nullptr;
    std::mutex mutex_;
};

}  // namespace quillet::records
