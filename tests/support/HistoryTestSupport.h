// Records for the history view's tests: boards as a station records them,
// seven minutes apart, ending in the station's local days.
#pragma once

#include <QDateTime>
#include <QString>
#include <string>
#include <vector>

#include "records/Record.h"

namespace quillet::test {

// `n` boards, the first `skip` of the sequence left out: every tenth failed
// (Error:8), every 25th skipped; each serial number on two boards of 300.
inline std::vector<records::Record> historyBoards(size_t n, size_t skip = 0) {
    const QDateTime base(QDate::currentDate().addDays(-2), QTime(6, 0));
    std::vector<records::Record> out;
    out.reserve(n);
    for (size_t i = skip; i < skip + n; ++i) {
        const QDateTime end = base.addSecs(static_cast<qint64>(i) * 7 * 60 + i % 60);
        const bool failed = i % 10 == 3, skipped = i % 25 == 7;
        records::Json report = {
            {"port", "ttyUSB" + std::to_string(i % 8)},
            {"board", static_cast<long long>(i / 8 + 1)},
            {"start", end.addSecs(-9).toUTC().toString(Qt::ISODateWithMs).toStdString()},
            {"end", end.toUTC().toString(Qt::ISODateWithMs).toStdString()},
            {"seconds", 9.25},
            {"result", failed    ? "failed"
                       : skipped ? "skipped"
                                 : "finished"},
            {"code", failed ? 8 : 0},
            {"serial", 1000 + static_cast<long long>((i * 37) % 150 + (i / 300) * 150)},
            {"boot_version", "2.1"},
            {"old_application", "Demo 1.0"},
            {"new_application", failed || skipped ? "" : "Demo 1.1"},
            {"image", "update.cry"},
            {"image_size", 65536},
            {"image_sha256", "ab12"},
            {"program", "quillet 0.0.1"}};
        out.push_back(records::makeRecord(report, "line-1", "ann"));
    }
    return out;
}

inline QDateTime endOf(const records::Record& r) {
    return QDateTime::fromString(QString::fromStdString(r.end), Qt::ISODateWithMs)
        .toLocalTime();
}

// The end as the view shows it: the station's local time.
inline QString localEnd(const records::Record& r) {
    return endOf(r).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

inline QDate localDay(const records::Record& r) {
    return endOf(r).date();
}

// A result as the view words it in English.
inline QString resultWord(const std::string& result) {
    if (result == "finished") return QStringLiteral("Passed");
    if (result == "failed") return QStringLiteral("Failed");
    if (result == "skipped") return QStringLiteral("Skipped");
    return QString::fromStdString(result);
}

}  // namespace quillet::test
