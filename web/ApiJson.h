// The JSON of the web API (/api/...): a station's tiles, totals and last
// boards; a record of the history; a fleet's summary. Device texts are
// written as in the log (one line, controls and bidirectional marks written
// out); every text is data for the page, never markup.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "records/FleetQuery.h"
#include "records/Record.h"
#include "station/StationView.h"

namespace quillet::web {

using Json = nlohmann::ordered_json;

// What a record's code means: the upload's error, or the outcomes without
// one (cancelled, cut, skipped); "" for 0.
std::string codeMeaning(uint16_t code, bool bootImage = false);

// The station now: {"version", "station", "slots", "totals"} and, with
// `withRecent`, "recent" (the last boards, newest first).
Json stationJson(const station::StationSnapshot& s, const std::string& station, bool withRecent);

// One record of the history: its stored fields, and "meaning".
Json recordJson(const records::Record& r);

Json fleetJson(const records::FleetReport& report, int days);

// A JSON text that a browser can only read as data: invalid UTF-8 replaced,
// and "<", ">" and "&" as \u escapes.
std::string jsonText(const Json& j);

}  // namespace quillet::web
