#include "records/Record.h"

#include <cstdio>
#include <random>

namespace quillet::records {

namespace {

Json orNull(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// A text field: missing and null are none.
std::optional<std::string> optionalText(const Json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

std::string text(const Json& j, const char* name) {
    return optionalText(j, name).value_or("");
}

template <typename T>
T number(const Json& j, const char* name) {
    const auto it = j.find(name);
    if (it == j.end() || it->is_null()) return T{};
    return it->get<T>();
}

}  // namespace

Json Record::json() const {
    Json j;
    j["id"] = id;
    j["port"] = port;
    if (location) j["location"] = *location;
    j["board"] = board;
    j["start"] = start;
    j["end"] = end;
    j["seconds"] = seconds;
    j["result"] = result;
    j["code"] = code;
    j["serial"] = serial ? Json(*serial) : Json(nullptr);
    j["boot_version"] = orNull(bootVersion);
    j["old_application"] = orNull(oldApplication);
    j["new_application"] = orNull(newApplication);
    if (bootImage) {
        j["updater_version"] = orNull(updaterVersion);
        j["new_boot_version"] = orNull(newBootVersion);
    }
    j["image"] = image;
    j["image_size"] = imageSize;
    j["image_sha256"] = imageSha256;
    j["program"] = program;
    j["station"] = station;
    j["operator"] = orNull(operatorName);
    if (!duplicateSerial.empty()) j["duplicate_serial"] = duplicateSerial;
    return j;
}

std::string newRecordId() {
    static thread_local std::mt19937_64 random{[] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }()};
    uint64_t hi = random(), lo = random();
    hi = (hi & ~0xF000ULL) | 0x4000ULL;              // version 4
    lo = (lo & ~(0xC0ULL << 56)) | (0x80ULL << 56);  // variant 1
    char text[40];
    std::snprintf(text, sizeof text, "%08llx-%04llx-%04llx-%04llx-%012llx",
                  static_cast<unsigned long long>(hi >> 32),
                  static_cast<unsigned long long>((hi >> 16) & 0xFFFF),
                  static_cast<unsigned long long>(hi & 0xFFFF),
                  static_cast<unsigned long long>(lo >> 48),
                  static_cast<unsigned long long>(lo & 0xFFFFFFFFFFFFULL));
    return text;
}

Record recordFromJson(const Json& j) {
    Record r;
    r.id = text(j, "id");
    r.port = text(j, "port");
    r.location = optionalText(j, "location");
    r.board = number<long long>(j, "board");
    r.start = text(j, "start");
    r.end = text(j, "end");
    r.seconds = number<double>(j, "seconds");
    r.result = text(j, "result");
    r.code = number<long long>(j, "code");
    if (const auto it = j.find("serial"); it != j.end() && !it->is_null())
        r.serial = it->get<long long>();
    r.bootVersion = optionalText(j, "boot_version");
    r.oldApplication = optionalText(j, "old_application");
    r.newApplication = optionalText(j, "new_application");
    r.bootImage = j.contains("updater_version") || j.contains("new_boot_version");
    r.updaterVersion = optionalText(j, "updater_version");
    r.newBootVersion = optionalText(j, "new_boot_version");
    r.image = text(j, "image");
    r.imageSize = number<long long>(j, "image_size");
    r.imageSha256 = text(j, "image_sha256");
    r.program = text(j, "program");
    r.station = text(j, "station");
    r.operatorName = optionalText(j, "operator");
    if (const auto it = j.find("duplicate_serial"); it != j.end() && !it->is_null())
        r.duplicateSerial = it->get<std::vector<std::string>>();
    return r;
}

Record makeRecord(const Json& report, const std::string& station, const std::string& operatorName) {
    Record r = recordFromJson(report);
    r.id = newRecordId();
    r.station = station;
    r.operatorName = operatorName.empty() ? std::nullopt : std::optional(operatorName);
    return r;
}

Record recordFromText(const std::string& json) {
    return recordFromJson(Json::parse(json));
}

std::string recordText(const Record& record) {
    return record.json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string recordsAre(size_t n) {
    return std::to_string(n) + (n == 1 ? " record is" : " records are");
}

}  // namespace quillet::records
