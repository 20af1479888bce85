/*
 * Turns station snapshots, history records and fleet reports into the JSON the web API sends, then
 * writes that JSON as text. Every device text passes through records::oneLine, and a missing
 * optional becomes JSON null. Each error code gets its meaning from codeMeaning. jsonText is the
 * last step, escaping the characters a browser could read as markup.
 */
#include "web/ApiJson.h"

#include "protocol/UploadError.h"
#include "records/BoardRecord.h"
#include "records/OneLine.h"

namespace quillet::web {

namespace {

// Null rather than "" lets the page tell an unknown value from an empty one, as its tiles do with
// !== null.
Json optionalText(const std::optional<std::string>& text) {
    return text ? Json(records::oneLine(*text)) : Json(nullptr);
}

Json optionalSerial(const std::optional<uint32_t>& serial) {
    return serial ? Json(*serial) : Json(nullptr);
}

template <class T>
Json optionalNumber(const std::optional<T>& v) {
    return v ? Json(*v) : Json(nullptr);
}

}  // namespace

// Three outcome codes of the record have fixed texts. Any other nonzero code is an upload error,
// described for the station front end, where bootImage may change the wording.
std::string codeMeaning(uint16_t code, bool bootImage) {
    switch (code) {
        case 0:
            return {};
        case records::kCodeCancelled:
            return "The upload ended without an error and without \"Finished.\".";
        case records::kCodeCut:
            return "The upload was cut by a second interrupt.";
        case records::kCodeSkipped:
            return "The board already had this image: left alone.";
        default:
            return protocol::describeError(code, bootImage, protocol::FrontEnd::Station);
    }
}

Json stationJson(const station::StationSnapshot& s, const std::string& station, bool withRecent) {
    Json out;
    out["version"] = s.version;
    out["station"] = records::oneLine(station);
    Json slots = Json::array();
    // One object per slot, in the snapshot's slot order. The page fills its tiles by this index.
    for (const auto& v : s.slots) {
        Json slot;
        slot["name"] = records::oneLine(v.name);
        slot["port"] = records::oneLine(v.port);
        slot["phase"] = station::phaseName(v.phase);
        slot["phase_text"] = station::phaseText(v.phase);
        slot["percent"] = v.percent;
        slot["eta_seconds"] = optionalNumber(v.etaSeconds);
        slot["bytes_per_second"] = v.bytesPerSec;
        slot["serial"] = optionalSerial(v.serialNumber);
        slot["old_application"] = optionalText(v.oldApplication);
        slot["new_application"] = optionalText(v.newApplication);
        slot["boot_image"] = v.bootImage;
        slot["elapsed_seconds"] = v.elapsed;
        slot["result"] = v.result;
        slot["code"] = v.code;
        // Only the slot's meaning passes its bootImage. The totals and recent lines use
        // codeMeaning's default of false.
        slot["meaning"] = codeMeaning(v.code, v.bootImage);
        slot["note"] = records::oneLine(v.note);
        slot["boards"] = v.boards;
        slot["passed"] = v.passed;
        slot["failed"] = v.failed;
        slots.push_back(std::move(slot));
    }
    out["slots"] = std::move(slots);
    const auto& t = s.totals;
    Json totals;
    totals["passed"] = t.passed;
    totals["failed"] = t.failed;
    totals["skipped"] = t.skipped;
    totals["yield"] = optionalNumber(t.yield);
    totals["boards_per_hour"] = optionalNumber(t.boardsPerHour);
    totals["median_cycle_seconds"] = optionalNumber(t.medianCycleSeconds);
    totals["since_seconds"] = t.sinceSeconds;
    Json byCode = Json::array();
    // An array of {code, meaning, count} objects, in the order failedByCode yields them.
    for (const auto& [code, count] : t.failedByCode)
        byCode.push_back({{"code", code}, {"meaning", codeMeaning(code)}, {"count", count}});
    totals["failed_by_code"] = std::move(byCode);
    out["totals"] = std::move(totals);
    if (withRecent) {
        Json recent = Json::array();
        // Walking recent backwards puts the newest board first.
        for (auto it = s.recent.rbegin(); it != s.recent.rend(); ++it) {
            const records::BoardRecord& b = it->record;
            Json line;
            line["slot"] = it->slot;
            line["port"] = records::oneLine(b.port);
            line["board"] = b.board;
            line["end"] = records::utcTimestamp(b.endedAt);
            line["seconds"] = b.seconds;
            line["result"] = b.result;
            line["code"] = b.code;
            line["meaning"] = codeMeaning(b.code);
            line["serial"] = optionalSerial(b.facts.serialNumber);
            line["old_application"] = optionalText(b.facts.oldApplication);
            line["new_application"] = optionalText(b.facts.newApplication);
            recent.push_back(std::move(line));
        }
        out["recent"] = std::move(recent);
    }
    return out;
}

Json recordJson(const records::Record& r) {
    Json out = r.json();
    const long long code = r.code;
    // Codes outside 1 to 65535 get "" instead of a cast that would wrap. For example, 70000 gives
    // "" and not the meaning of 4464.
    out["meaning"] = code > 0 && code <= 0xFFFF ? codeMeaning(static_cast<uint16_t>(code)) : "";
    return out;
}

Json fleetJson(const records::FleetReport& report, int days) {
    Json out;
    out["days"] = days;
    Json rows = Json::array();
    for (const auto& d : report.days) {
        // Yield leaves skipped boards out. With 9 passed, 1 failed and 5 skipped it is 9/10 = 0.9.
        // With none passed or failed it is null, so there is no division by zero.
        const long long done = d.passed + d.failed;
        rows.push_back({{"day", d.day},
                        {"station", d.station},
                        {"image", d.image},
                        {"image_sha256", d.imageSha256},
                        {"boards", d.boards},
                        {"passed", d.passed},
                        {"failed", d.failed},
                        {"skipped", d.skipped},
                        {"yield", done > 0 ? Json(double(d.passed) / double(done)) : Json()}});
    }
    out["per_day"] = std::move(rows);
    Json stations = Json::array();
    // A station counts as silent once more than 3600 seconds have passed since its last board. The
    // page then shows "silent for" and that time.
    for (const auto& s : report.stations)
        stations.push_back({{"station", s.station},
                            {"last_board", s.lastBoard},
                            {"silent_seconds", s.silentSeconds},
                            {"silent", s.silentSeconds > 3600},
                            {"boards_today", s.boardsToday}});
    out["stations"] = std::move(stations);
    Json failures = Json::array();
    for (const auto& f : report.failures)
        failures.push_back({{"station", f.station},
                            {"code", f.code},
                            {"meaning", codeMeaning(static_cast<uint16_t>(f.code))},
                            {"count", f.count}});
    out["failures"] = std::move(failures);
    return out;
}

std::string jsonText(const Json& j) {
    // The text is compact (indent -1) and keeps non-ASCII as UTF-8. Invalid UTF-8 bytes become
    // U+FFFD instead of making dump throw.
    const std::string text = j.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<')
            out += "\\u003C";
        else if (c == '>')
            out += "\\u003E";
        else if (c == '&')
            out += "\\u0026";
        else
            out += c;
    }
    return out;
}

}  // namespace quillet::web
