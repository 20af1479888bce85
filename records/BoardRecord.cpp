#include "records/BoardRecord.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "records/OneLine.h"
#include "records/Sha256.h"

namespace quillet::records {

namespace {

#ifdef _WIN32
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif

std::optional<std::string> text(const std::optional<std::string>& value) {
    return value ? std::optional(oneLine(*value)) : std::nullopt;
}

}  // namespace

void BoardFacts::take(const protocol::UploadResult& soFar) {
    static_cast<protocol::DeviceFacts&>(*this) = soFar.device;
    if (connected || !soFar.connected) return;
    connected = true;
    connectedAt = std::chrono::system_clock::now();
    connectedSteady = std::chrono::steady_clock::now();
}

ImageInfo imageInfoOf(const protocol::ChosenImage& image) {
    ImageInfo info{image.path(), 0, {}, false};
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
    r.start = utcTimestamp(s.connected ? s.connectedAt : s.startedAt);
    r.end = utcTimestamp(board.endedAt);
    r.seconds = std::round(board.seconds * 1000) / 1000;
    r.result = board.result;
    r.code = board.code;
    if (s.serialNumber) r.serial = *s.serialNumber;
    r.bootVersion = text(s.bootVersion);
    r.oldApplication = text(s.oldApplication);
    r.newApplication = text(s.newApplication);
    r.bootImage = image.boot;
    if (image.boot) {
        r.updaterVersion = text(s.updaterVersion);
        r.newBootVersion = text(s.newBootVersion);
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
    for (const char* added : {"id", "station", "operator"}) j.erase(added);
    return j;
}

std::string reportLine(const BoardRecord& board, const ImageInfo& image,
                       const std::string& program) {
    return reportObject(board, image, program)
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string reportLine(const Record& r) {
    const auto orNull = [](const std::optional<std::string>& value) {
        return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
    };
    nlohmann::ordered_json j;
    j["port"] = r.port;
    if (r.location) j["location"] = *r.location;
    j["board"] = r.board;
    j["start"] = r.start;
    j["end"] = r.end;
    j["seconds"] = r.seconds;
    j["result"] = r.result;
    j["code"] = r.code;
    j["serial"] = r.serial ? nlohmann::ordered_json(*r.serial) : nlohmann::ordered_json(nullptr);
    j["boot_version"] = orNull(r.bootVersion);
    j["old_application"] = orNull(r.oldApplication);
    j["new_application"] = orNull(r.newApplication);
    if (r.bootImage) {
        j["updater_version"] = orNull(r.updaterVersion);
        j["new_boot_version"] = orNull(r.newBootVersion);
    }
    j["image"] = r.image;
    j["image_size"] = r.imageSize;
    j["image_sha256"] = r.imageSha256;
    j["program"] = r.program;
    if (!r.duplicateSerial.empty()) j["duplicate_serial"] = r.duplicateSerial;
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string utcTimestamp(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const auto ms = floor<milliseconds>(t);
    const std::time_t secs = system_clock::to_time_t(floor<seconds>(ms));
    const auto frac = (ms - floor<seconds>(ms)).count();
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &secs);
#else
    gmtime_r(&secs, &utc);
#endif
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(frac));
    return text;
}

}  // namespace quillet::records
