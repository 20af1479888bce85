/*
 * Builds a board's record from the engine's facts and the image info, and renders it either as a
 * stored Record or as a --report line. BoardFacts grows while the upload runs (take).
 * boardRecordOf then copies it into a Record with device texts passed through oneLine. The report
 * forms are that same record with the board log's own fields removed, dumped as one JSON line.
 */
#include "records/BoardRecord.h"

#include <cmath>

#include "records/OneLine.h"
#include "records/Sha256.h"

namespace quillet::records {

namespace {

#ifdef _WIN32
// Passed to oneLine only for the image path, so Windows builds handle that path differently from
// device texts.
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif

}  // namespace

// The device facts are overwritten whole on every call. The connection times are stamped only on
// the first call that sees connected, so later calls never move them.
void BoardFacts::take(const protocol::UploadResult& soFar) {
    static_cast<protocol::DeviceFacts&>(*this) = soFar.device;
    if (connected || !soFar.connected) return;
    connected = true;
    connectedAt = std::chrono::system_clock::now();
    connectedSteady = std::chrono::steady_clock::now();
}

ImageInfo imageInfoOf(const protocol::ChosenImage& image) {
    ImageInfo info{image.path(), 0, {}, false};
    // An unreadable file keeps size 0, an empty hash and boot false.
    if (!image.read()) return info;
    info.size = image.bytes().size();
    info.sha256 = sha256Hex(image.bytes());
    info.boot = image.boot();
    return info;
}

double BoardFacts::secondsConnected() const {
    if (!connected) return 0;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - connectedSteady)
        .count();
}

Record boardRecordOf(const BoardRecord& board, const ImageInfo& image, const std::string& program,
                     const std::string& station, const std::string& operatorName) {
    const BoardFacts& s = board.facts;
    Record r;
    r.id = board.id.empty() ? newRecordId() : board.id;
    r.port = oneLine(board.port);
    if (!board.location.empty()) r.location = oneLine(board.location);
    r.board = board.board;
    // A board that never answered the sync byte is dated from when its upload began.
    r.start = utcTimestamp(s.connected ? s.connectedAt : s.startedAt);
    r.end = utcTimestamp(board.endedAt);
    // Rounds to milliseconds. For example 1.23456 s becomes 1234.56, rounds to 1235, and gives
    // 1.235.
    r.seconds = std::round(board.seconds * 1000) / 1000;
    r.result = board.result;
    r.code = board.code;
    if (s.serialNumber) r.serial = *s.serialNumber;
    r.bootVersion = oneLineIfAny(s.bootVersion);
    r.oldApplication = oneLineIfAny(s.oldApplication);
    r.newApplication = oneLineIfAny(s.newApplication);
    r.bootImage = image.boot;
    // Updater and new boot versions are recorded only for boot images, even when the facts hold
    // them.
    if (image.boot) {
        r.updaterVersion = oneLineIfAny(s.updaterVersion);
        r.newBootVersion = oneLineIfAny(s.newBootVersion);
    }
    r.image = oneLine(image.path, kWindowsPaths);
    r.imageSize = static_cast<long long>(image.size);
    r.imageSha256 = image.sha256;
    r.program = program;
    r.station = station;
    if (!operatorName.empty()) r.operatorName = operatorName;
    r.duplicateSerial = board.duplicateSerial;
    return r;
}

nlohmann::ordered_json reportObject(const BoardRecord& board, const ImageInfo& image,
                                    const std::string& program) {
    // The kept record's fields but those the board log adds.
    nlohmann::ordered_json j = boardRecordOf(board, image, program, {}, {}).json();
    // Erasing names that are absent is harmless, so a record without an operator is fine.
    for (const char* added : {"id", "station", "operator"}) j.erase(added);
    return j;
}

std::string reportLine(const BoardRecord& board, const ImageInfo& image,
                       const std::string& program) {
    // An indent of -1 gives one line. The replace handler puts U+FFFD in place of invalid UTF-8
    // from device texts instead of throwing.
    return reportObject(board, image, program)
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reportLine(const Record& r) {
    nlohmann::ordered_json j = r.json();
    for (const char* added : {"id", "station", "operator"}) j.erase(added);
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillet::records
