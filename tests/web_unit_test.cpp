// The station page's own rules without a browser: which addresses listen
// without a token, what a token is and how it is compared and carried, and
// which records a day of the history holds.
#include <gtest/gtest.h>

#include <fstream>

#include "records/SqliteStore.h"
#include "support/TempFile.h"
#include "web/Access.h"
#include "web/HistoryQuery.h"

namespace quillet::web {
namespace {

// Each case is parsed alone; a null host marks text that must be refused, and the rest must give
// exactly that host and port. A bare number such as "8080" or "0" gets host 127.0.0.1.
TEST(WebAccess, ListenAddresses) {
    struct Case {
        const char* text;
        const char* host;  // nullptr: refused
        int port;
        bool loopback;
    };
    const Case cases[] = {
        {"8080", "127.0.0.1", 8080, true},
        {"0", "127.0.0.1", 0, true},
        {"127.0.0.1:80", "127.0.0.1", 80, true},
        {"127.3.2.1:80", "127.3.2.1", 80, true},
        {"localhost:9000", "localhost", 9000, true},
        {"[::1]:8080", "::1", 8080, true},
        {"0.0.0.0:8080", "0.0.0.0", 8080, false},
        {"192.168.1.7:8080", "192.168.1.7", 8080, false},
        {"[::]:8080", "::", 8080, false},
        // Looks like loopback, is not: a name that starts with 127., a short form.
        {"127.0.0.1.example.com:80", "127.0.0.1.example.com", 80, false},
        {"127.1:80", "127.1", 80, false},
        {"65536", nullptr, 0, false},
        {"http", nullptr, 0, false},
        {":80", nullptr, 0, false},
        {"::1:8080", nullptr, 0, false},
        {"[::1]8080", nullptr, 0, false},
        {"", nullptr, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::string error;
        const auto a = parseListenAddress(c.text, error);
        // A refusal needs both an empty result and a non-empty error, so failing without saying
        // why fails the test.
        if (!c.host) {
            EXPECT_FALSE(a);
            EXPECT_FALSE(error.empty());
            continue;
        }
        // ASSERT ends the whole test at the first case that does not parse, so later cases go
        // unchecked until it is mended.
        ASSERT_TRUE(a) << error;
        EXPECT_EQ(a->host, c.host);
        EXPECT_EQ(a->port, c.port);
        // Loopback is judged on the parsed host, not the text: "127.1" parses as host "127.1" yet
        // counts as not loopback.
        EXPECT_EQ(isLoopback(a->host), c.loopback);
    }
}

// The argument is a Host header value, with or without a port. "LocalHost:80" passes, so the
// name's case does not matter, while the IPv4-mapped IPv6 form and an unclosed bracket are
// refused.
TEST(WebAccess, WithoutATokenOnlyLoopbackNamesAreAnswered) {
    for (const char* host : {"127.0.0.1:8080", "localhost", "LocalHost:80", "[::1]:8080", "127.0.0.1"})
        EXPECT_TRUE(loopbackHostHeader(host)) << host;
    for (const char* host : {"", "evil.example:8080", "127.0.0.1.evil.example", "localhost.evil:80",
                             "[::1", "192.168.1.7:8080", "[::ffff:7f00:1]:80"})
        EXPECT_FALSE(loopbackHostHeader(host)) << host;
}

TEST(WebAccess, TokensFromFilesAndRequests) {
    const std::string good = "0123456789abcdef0123456789ABCDEF+/=";
    struct Case {
        std::string content;
        bool ok;
    };
    // Accepted files have blanks and CR LF trimmed and only their first line read. Too short,
    // inner blanks, semicolons, an empty file and 257 characters are refused.
    const Case files[] = {
        {good + "\n", true},        {"  " + good + " \r\n", true}, {good + "\nsecond line", true},
        {"short\n", false},         {"", false},                   {"has a space in the token", false},
        {"semi;colon;0123456789", false}, {std::string(257, 'a'), false},
    };
    for (const Case& c : files) {
        SCOPED_TRACE(c.content);
        test::TempFile file(std::vector<uint8_t>(c.content.begin(), c.content.end()), ".token");
        std::string error;
        const auto token = readTokenFile(file.path(), error);
        EXPECT_EQ(token.has_value(), c.ok) << error;
        if (token) {
            // Every accepted file, however padded, must give exactly `good`.
            EXPECT_EQ(*token, good);
        }
    }
    std::string error;
    EXPECT_FALSE(readTokenFile("/nonexistent/token", error));

    // A match needs the same length and content: one character fewer or more fails.
    EXPECT_TRUE(sameToken(good, good));
    EXPECT_FALSE(sameToken(good.substr(0, good.size() - 1), good));
    EXPECT_FALSE(sameToken(good + "x", good));
    EXPECT_FALSE(sameToken("", good));
    EXPECT_FALSE(sameToken("", ""));  // no token is never a match

    // The first argument is the Authorization value and the second the Cookie value. Only a Bearer
    // token or a cookie named exactly quillet_token counts; a longer name ending in it, or Basic,
    // gives "".
    EXPECT_EQ(requestToken("Bearer " + good, ""), good);
    EXPECT_EQ(requestToken("", "a=1; quillet_token=" + good + "; b=2"), good);
    EXPECT_EQ(requestToken("", "xquillet_token=" + good), "");
    EXPECT_EQ(requestToken("Basic abc", ""), "");
}

// The records that ended within a day (UTC), at its edges too; a month's end.
TEST(WebHistory, ADayHoldsTheRecordsThatEndedInIt) {
    test::TempFile file({}, ".sqlite");
    // The empty file is removed so the store starts with no file at that path.
    std::remove(file.path().c_str());
    records::SqliteStore store(file.path());
    const char* ends[] = {"2026-11-30T23:59:59.999Z", "2026-12-01T00:00:00.000Z",
                          "2026-12-01T12:00:00.000Z", "2026-12-01T23:59:59.999Z",
                          "2026-12-02T00:00:00.000Z"};
    // Serials run 1 to 5; odd ones are finished with code 0, even ones failed with code 7, so
    // serials 2 and 4 are the failures.
    int serial = 1;
    for (const char* end : ends) {
        records::Json report = {{"port", "p"},       {"board", serial}, {"end", end},
                                {"result", serial % 2 ? "finished" : "failed"},
                                {"code", serial % 2 ? 0 : 7}, {"serial", serial}};
        store.add(records::makeRecord(report, "s", ""));
        ++serial;
    }
    // Parameters absent from the map read as nullopt. A refused query is reported and replaced by
    // a default HistoryQuery.
    auto query = [](std::map<std::string, std::string> params) {
        std::string error;
        auto q = historyQuery(
            [&](const char* name) -> std::optional<std::string> {
                auto it = params.find(name);
                if (it == params.end()) return std::nullopt;
                return it->second;
            },
            error);
        EXPECT_TRUE(q) << error;
        return q.value_or(HistoryQuery{});
    };
    auto serials = [&](const HistoryPage& page) {
        std::vector<long long> out;
        // A record without a serial shows as 0.
        for (const auto& r : page.records) out.push_back(r.serial.value_or(0));
        return out;
    };
    // 2026-12-01 holds 2 (exactly midnight), 3 and 4 (last millisecond), newest first. Serial 5 at
    // the next midnight falls on the 2nd, and serial 1 on the 30th.
    EXPECT_EQ(serials(historyPage(store, query({{"day", "2026-12-01"}}))),
              (std::vector<long long>{4, 3, 2}));
    EXPECT_EQ(serials(historyPage(store, query({{"day", "2026-11-30"}}))),
              (std::vector<long long>{1}));
    EXPECT_EQ(serials(historyPage(store, query({{"day", "2026-12-01"}, {"result", "failed"}}))),
              (std::vector<long long>{4, 2}));
    // Pages of two, newest first; the last one short; past it nothing.
    const HistoryPage second = historyPage(store, query({{"size", "2"}, {"page", "2"}}));
    EXPECT_EQ(second.total, 5);
    EXPECT_EQ(serials(second), (std::vector<long long>{3, 2}));
    EXPECT_EQ(serials(historyPage(store, query({{"size", "2"}, {"page", "3"}}))),
              (std::vector<long long>{1}));
    EXPECT_TRUE(historyPage(store, query({{"size", "2"}, {"page", "4"}})).records.empty());

    // Each bad parameter alone must be refused with an error: month 13, an unpadded day, text that
    // is no date, a negative serial, 4294967296 (2^32), an unknown result, page 0 and size 201.
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"day", "2026-13-01"}, {"day", "2026-12-1"}, {"day", "'; DROP"}, {"serial", "-1"},
             {"serial", "4294967296"}, {"result", "passed"}, {"page", "0"}, {"size", "201"}}) {
        SCOPED_TRACE(name + "=" + value);
        std::string error;
        EXPECT_FALSE(historyQuery(
            [&](const char* n) -> std::optional<std::string> {
                if (name == n) return value;
                return std::nullopt;
            },
            error));
        EXPECT_FALSE(error.empty());
    }
}

}  // namespace
}  // namespace quillet::web
