/*
 * Checks the history page's request parameters and reads the matching records from the store
 * without holding them all. `historyQuery` turns the parameters into a `HistoryQuery`, rejecting
 * any bad value with a message. `walk` hands the serial and day start to the store's filter, then
 * applies the day's end and the result itself, stopping early by throwing. `historyPage` walks
 * twice, once to count and once to keep one window, while `historyCsv` streams every passing
 * record into a CSV writer.
 */
#include "web/HistoryQuery.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace quillet::web {

namespace {

// The only results `historyQuery` accepts; any other value is an error, not an empty history.
const char* const kResults[] = {"finished", "failed", "cancelled", "cut", "skipped"};

// True only for one to `most` ASCII digits, so an empty string fails and the length cap keeps the
// later `stoi`/`stoll` from overflowing.
bool digitsOnly(const std::string& s, size_t most) {
    return !s.empty() && s.size() <= most &&
           std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

// The stamp of the day after `day` ("2026-12-13" -> "2026-12-14T00:00:00.000Z").
std::string nextDayStamp(const std::string& day) {
    std::tm t{};
    t.tm_year = std::stoi(day.substr(0, 4)) - 1900;
    t.tm_mon = std::stoi(day.substr(5, 2)) - 1;
    // The day may run past the month's end; `timegm` normalises it, e.g. "2026-12-31" becomes day
    // 32 of December and comes back as 2027-01-01.
    t.tm_mday = std::stoi(day.substr(8, 2)) + 1;
    t.tm_hour = 12;
    const std::time_t time = timegm(&t);
    std::tm next{};
    gmtime_r(&time, &next);
    char text[32];
    // Only the date of the normalised time is printed; the time of day is written as midnight.
    std::strftime(text, sizeof text, "%Y-%m-%dT00:00:00.000Z", &next);
    return text;
}

// Walks the records the query lets through, oldest first; `row` returns false
// to stop.
void walk(records::RecordStore& store, const HistoryQuery& q,
          const std::function<bool(const records::Record&)>& row) {
    records::HistoryFilter filter;
    filter.serial = q.serial;
    std::string until;
    if (q.day) {
        // The store's filter gets the day's start; the end is checked per record below.
        filter.since = *q.day + "T00:00:00.000Z";
        until = nextDayStamp(*q.day);
    }
    // A private type thrown out of the store's callback ends `forEach` early, since the callback
    // returns nothing; it is caught right below and never escapes.
    struct Enough {};
    try {
        store.forEach(filter, [&](const records::Record& r) {
            // The records come in the order they ended: the day is over.
            if (!until.empty() && r.end >= until) throw Enough{};
            // The result is filtered here rather than by the store, so a skipped record neither
            // counts nor stops the walk.
            if (q.result && r.result != *q.result) return;
            if (!row(r)) throw Enough{};
        });
    } catch (const Enough&) {
    }
}

}  // namespace

std::optional<HistoryQuery> historyQuery(
    const std::function<std::optional<std::string>(const char*)>& param, std::string& error) {
    HistoryQuery q;
    if (auto s = param("serial"); s && !s->empty()) {
        // At most 10 digits, so `stoll` cannot overflow before the range check up to 4294967295.
        if (!digitsOnly(*s, 10) || std::stoll(*s) > 0xFFFFFFFFLL) {
            error = "serial is a number from 0 to 4294967295";
            return std::nullopt;
        }
        q.serial = std::stoll(*s);
    }
    if (auto r = param("result"); r && !r->empty()) {
        if (std::find(std::begin(kResults), std::end(kResults), *r) == std::end(kResults)) {
            error = "result is finished, failed, cancelled, cut or skipped";
            return std::nullopt;
        }
        q.result = *r;
    }
    if (auto d = param("day"); d && !d->empty()) {
        // Only the shape "2026-12-13" passes: ten characters, dashes at 4 and 7, digits elsewhere.
        const bool shape = d->size() == 10 && (*d)[4] == '-' && (*d)[7] == '-' &&
                           digitsOnly(d->substr(0, 4), 4) && digitsOnly(d->substr(5, 2), 2) &&
                           digitsOnly(d->substr(8, 2), 2);
        if (!shape || std::stoi(d->substr(5, 2)) < 1 || std::stoi(d->substr(5, 2)) > 12 ||
            std::stoi(d->substr(8, 2)) < 1 || std::stoi(d->substr(8, 2)) > 31) {
            error = "day is written YYYY-MM-DD";
            return std::nullopt;
        }
        q.day = *d;
    }
    if (auto p = param("page"); p && !p->empty()) {
        // Nine digits at most keep `stoi` within an int.
        if (!digitsOnly(*p, 9) || std::stoi(*p) < 1) {
            error = "page is a number from 1";
            return std::nullopt;
        }
        q.page = std::stoi(*p);
    }
    if (auto s = param("size"); s && !s->empty()) {
        if (!digitsOnly(*s, 3) || std::stoi(*s) < 1 || std::stoi(*s) > 200) {
            error = "size is a number from 1 to 200";
            return std::nullopt;
        }
        q.size = std::stoi(*s);
    }
    return q;
}

HistoryPage historyPage(records::RecordStore& store, const HistoryQuery& q) {
    HistoryPage page;
    // Once to count, once to take the page: newest first, and never more
    // than a page in memory.
    walk(store, q, [&](const records::Record&) {
        ++page.total;
        return true;
    });
    // Positions are counted oldest first: with 120 records and size 50, page 1 gives last 120 and
    // first 70 (the 50 newest), page 3 gives last 20 and first 0, and page 4 gives last -30, so
    // only the total is returned.
    const long long skipNewest = static_cast<long long>(q.page - 1) * q.size;
    const long long last = page.total - skipNewest;  // one past the page's newest
    const long long first = std::max(0LL, last - q.size);
    if (last <= 0) return page;
    long long index = 0;
    walk(store, q, [&](const records::Record& r) {
        if (index >= first) page.records.push_back(r);
        // Returns false once the page's newest is taken, so the second walk never reads past it.
        return ++index < last;
    });
    // Collected oldest first; reversed to the newest-first order the page expects.
    std::reverse(page.records.begin(), page.records.end());
    return page;
}

void historyCsv(records::RecordStore& store, const HistoryQuery& q,
                records::HistoryWriter::Out out) {
    records::HistoryWriter writer(records::HistoryFormat::Csv, std::move(out));
    walk(store, q, [&](const records::Record& r) {
        writer.add(r);
        return true;
    });
    // `end` is called only after every row has gone to the writer.
    writer.end();
}

}  // namespace quillet::web
