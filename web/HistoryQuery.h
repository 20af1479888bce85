// The history as the page asks for it: records of the store in use chosen by
// serial number, result and day, newest first a page at a time, or all of
// them as CSV. The store is read row by row: a history of millions is never
// held whole.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/History.h"
#include "records/RecordStore.h"

namespace quillet::web {

struct HistoryQuery {
    std::optional<long long> serial;
    std::optional<std::string> result;  // finished, failed, cancelled, cut, skipped
    std::optional<std::string> day;     // "2026-12-13": the records that ended that day (UTC)
    int page = 1;                       // 1: the newest
    int size = 50;                      // records a page, 1..200
};

// The query from the request's parameters (`param` gives one, or nothing).
// Nothing, with `error` set, for a value that is none of the above.
std::optional<HistoryQuery> historyQuery(
    const std::function<std::optional<std::string>(const char*)>& param, std::string& error);

struct HistoryPage {
    long long total = 0;  // records the query lets through
    std::vector<records::Record> records;  // the page, newest first
};

// Throws StoreError.
HistoryPage historyPage(records::RecordStore& store, const HistoryQuery& q);

// Every record the query lets through (oldest first, as CSV: the history
// writer's columns, texts kept from acting as formulas). Throws StoreError,
// or what `out` throws.
void historyCsv(records::RecordStore& store, const HistoryQuery& q, records::HistoryWriter::Out out);

}  // namespace quillet::web
