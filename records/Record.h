// One board's record: the --report object of the board (port, board, start,
// end, seconds, result, code, serial, versions, image, program) plus where
// and by whom it was made (station, operator), a unique id and the ports of
// its run that reported the same serial number. Kept field by field; JSON is
// made only where JSON is written (--report, --history --format json, a
// server's json column).
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace quillet::records {

using Json = nlohmann::ordered_json;

struct Record {
    std::string id;  // unique: 32 random hex digits in UUID form
    std::string port;
    std::optional<std::string> location;  // where the port is plugged; none when unknown
    long long board = 0;
    std::string start, end;  // "2026-12-13T04:00:15.011Z"
    double seconds = 0;
    std::string result;  // finished, failed, cancelled, cut, skipped, interrupted
    long long code = 0;
    std::optional<long long> serial;
    std::optional<std::string> bootVersion, oldApplication, newApplication;
    // A boot image's record has these two (each may be null); another has neither.
    bool bootImage = false;
    std::optional<std::string> updaterVersion, newBootVersion;
    std::string image;
    long long imageSize = 0;
    std::string imageSha256;
    std::string program;
    std::string station;
    std::optional<std::string> operatorName;
    // The other ports of its run that reported this serial number.
    std::vector<std::string> duplicateSerial;

    // The JSON object: "id", the --report fields in their order, "station",
    // "operator", and "duplicate_serial" when there are any.
    Json json() const;
};

// A new random record id (version 4 UUID).
std::string newRecordId();

// The record of a board from its --report object: the id is new, station and
// operator ("" for none: null) are added. Throws nlohmann::json::exception
// when a field is of the wrong kind.
Record makeRecord(const Json& report, const std::string& station, const std::string& operatorName);

// The record from its JSON object (a server's json column), and from its text.
// Throws nlohmann::json::exception.
Record recordFromJson(const Json& json);
Record recordFromText(const std::string& json);

// One line of JSON, the way the --report file has it.
std::string recordText(const Record& record);

// "1 record is", "2 records are": the start of what is said of waiting records.
std::string recordsAre(size_t n);

}  // namespace quillet::records
