// One board's record: the --report object of the board (port, board, start,
// end, seconds, result, code, serial, versions, image, program) plus where
// and by whom it was made (station, operator) and a unique id.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace quillet::records {

using Json = nlohmann::ordered_json;

struct Record {
    std::string id;  // unique: 32 random hex digits in UUID form
    Json fields;     // the --report fields plus "id", "station", "operator"

    // A field's text, or "" when it is missing or null.
    std::string text(const char* name) const;
    // A whole-number field, or `none` when it is missing or null.
    long long number(const char* name, long long none = -1) const;
};

// A new random record id (version 4 UUID).
std::string newRecordId();

// The record of a board from its --report object: the id is new, station and
// operator ("" for none: null) are added after the report's own fields.
Record makeRecord(const Json& report, const std::string& station, const std::string& operatorName);

// The record back from its stored JSON text.
Record recordFromText(const std::string& json);

// One line of JSON, the way the --report file has it.
std::string recordText(const Record& record);

}  // namespace quillet::records
