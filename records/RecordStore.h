// Where records are kept: the station's own database or a fleet's server.
#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/Record.h"

namespace quillet::records {

// A store that cannot be opened, read or written; what() says why in one line.
class StoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Which records a history shows; an empty filter shows them all.
struct HistoryFilter {
    std::optional<long long> serial;
    std::optional<std::string> port;
    // UTC, "YYYY-MM-DDTHH:MM:SS.mmmZ": records that ended at or after it.
    std::optional<std::string> since;
    // The same: records that ended before it.
    std::optional<std::string> until;
    // "finished", "failed", "cancelled", "cut" or "skipped".
    std::optional<std::string> result;
};

// A page of a history, newest first: the records after the first `offset`,
// at most `limit` of them. Only the page is read, however many there are.
// `oldestFirst`: counted from the oldest and handed oldest first (a page near
// the end of a long history is found without passing all the others).
struct HistoryPage {
    long long offset = 0;
    long long limit = 100;
    bool oldestFirst = false;
};

class RecordStore {
  public:
    virtual ~RecordStore() = default;
    // Commits one record in a transaction of its own; the store keeps one
    // record per id (the station's file keeps the first, a server the latest
    // it was sent). Throws StoreError.
    virtual void add(const Record& record) = 0;
    // Commits the records together (one transaction where the store can).
    virtual void addAll(const std::vector<Record>& records) {
        for (const auto& r : records) add(r);
    }
    // True when a board of this serial number has a finished record for the
    // image of this SHA-256. Throws StoreError.
    virtual bool hasFinished(long long serial, const std::string& imageSha256) = 0;
    // The records the filter lets through, oldest first, each handed to `row`
    // as it is read (never all of them at once). Throws StoreError.
    virtual void forEach(const HistoryFilter& filter,
                         const std::function<void(const Record&)>& row) = 0;
    // The same as JSON texts (one line each): as the store has them, or made.
    virtual void forEachText(const HistoryFilter& filter,
                             const std::function<void(const std::string&)>& row) {
        forEach(filter, [&row](const Record& r) { row(recordText(r)); });
    }
    // The page of the records the filter lets through, as JSON texts. The
    // stores read only the page; this walks them all. Throws StoreError.
    virtual void forPageText(const HistoryFilter& filter, const HistoryPage& page,
                             const std::function<void(const std::string&)>& row) {
        std::vector<std::string> all;
        forEach(filter, [&all](const Record& r) { all.push_back(recordText(r)); });
        if (!page.oldestFirst) std::reverse(all.begin(), all.end());
        for (long long i = std::max(0LL, page.offset);
             i < static_cast<long long>(all.size()) && i < page.offset + page.limit; ++i)
            row(all[static_cast<size_t>(i)]);
    }
    // The same page as records, read from the store's columns where it can.
    virtual void forPage(const HistoryFilter& filter, const HistoryPage& page,
                         const std::function<void(const Record&)>& row) {
        forPageText(filter, page, [&row](const std::string& text) { row(recordFromText(text)); });
    }
    // How many records the filter lets through. Throws StoreError.
    virtual long long count(const HistoryFilter& filter) {
        long long n = 0;
        forEach(filter, [&n](const Record&) { ++n; });
        return n;
    }
    // The same, gathered (for a few).
    std::vector<Record> find(const HistoryFilter& filter) {
        std::vector<Record> out;
        forEach(filter, [&out](const Record& r) { out.push_back(r); });
        return out;
    }
    // Calls under way or to come give up at `t` (a server that does not
    // answer is not waited for past it). The station's own file needs none.
    virtual void stopBy(std::chrono::steady_clock::time_point t) { (void)t; }
    // Where the records are, for messages ("records.sqlite", "server host:5432").
    virtual std::string where() const = 0;
};

// --since's text as a UTC time stamp: "2026-12-13", "2026-12-13T04:00",
// "2026-12-13 04:00:15", an optional fraction and "Z". Nothing when it is none of these.
std::optional<std::string> sinceStamp(const std::string& text);

}  // namespace quillet::records
