// What a front end learns of a board from the upload engine's facts, and the
// board's record made from them: the object of a --report line, which the
// station's database keeps too (with its id, station and operator). One
// making for quillet-cli and the window alike.
#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "protocol/ImageFile.h"
#include "protocol/UploadResult.h"
#include "records/OneLine.h"
#include "records/Record.h"

namespace quillet::records {

// The `code` of an outcome that is not "finished" and has no error code of
// its own: never 0, and none of an upload's error codes (1..2559), so that a
// script that takes 0 for success never takes these boards for finished.
constexpr uint16_t kCodeCancelled = 3001;  // ended without an error and without "Finished."
constexpr uint16_t kCodeCut = 3002;        // cut by a second interrupt
constexpr uint16_t kCodeSkipped = 3003;    // already done for this image (--once): left alone
// A board under way: its record says so until its end replaces it, and a
// station killed meanwhile leaves it so.
constexpr uint16_t kCodeInterrupted = 3004;
constexpr const char* kResultInterrupted = "interrupted";

// The facts of the current (or last) upload's board: the engine's, and when
// the board was there.
struct BoardFacts : protocol::DeviceFacts {
    bool connected = false;                               // the device answered the sync byte
    std::chrono::system_clock::time_point startedAt{};    // the upload began
    std::chrono::system_clock::time_point connectedAt{};  // when it answered
    std::chrono::steady_clock::time_point connectedSteady{};

    // Takes the engine's facts so far (UploadHost::learned, Upload::run).
    void take(const protocol::UploadResult& soFar);
    // Seconds from "Device connected." to now; 0 when no device answered.
    double secondsConnected() const;
};

// The image every board of a run gets, checked and hashed before it is sent.
struct ImageInfo {
    std::string path;  // as given
    uint64_t size = 0;
    std::string sha256;  // hex
    bool boot = false;
};
// The image as chosen, hashed; only its path when its file could not be read.
ImageInfo imageInfoOf(const protocol::ChosenImage& image);

struct BoardRecord {
    std::string port;      // the port's name when the board was there ("ttyUSB7")
    std::string location;  // where that port is plugged ("1-1.4.2"); "" when unknown
    int board = 0;       // 1, 2, ... on this port
    std::string result;  // finished, failed, cancelled, cut, skipped
    uint16_t code = 0;
    BoardFacts facts;  // the serial number among them
    std::chrono::system_clock::time_point endedAt{};
    double seconds = 0;  // from "Device connected." to the end
    // Given by the board log: the record's id (its "under way" record is
    // replaced by its last), and the other ports of the run that reported
    // the same serial number.
    std::string id;
    std::vector<std::string> duplicateSerial;
};

// The record's object, fields in --report order; `program` names the program
// and its version ("quillet-cli 0.0.1.2"). Texts from the device are one-line
// texts (oneLine()), as in the log.
nlohmann::ordered_json reportObject(const BoardRecord& board, const ImageInfo& image,
                                    const std::string& program);
// The record the board log keeps: the same fields, with the board's id (a new
// one when it has none), the station and the operator ("" for none).
Record boardRecordOf(const BoardRecord& board, const ImageInfo& image, const std::string& program,
                     const std::string& station, const std::string& operatorName);
// The same as one line of JSON, without the line end.
std::string reportLine(const BoardRecord& board, const ImageInfo& image,
                       const std::string& program);

// A kept record as its --report line would have been written: what a run
// killed before writing the line leaves the next run to add.
std::string reportLine(const Record& record);

}  // namespace quillet::records
