#include "records/Record.h"

#include <cstdio>
#include <random>

namespace quillet::records {

std::string Record::text(const char* name) const {
    const auto it = fields.find(name);
    if (it == fields.end() || it->is_null()) return "";
    if (it->is_string()) return it->get<std::string>();
    return it->dump();
}

long long Record::number(const char* name, long long none) const {
    const auto it = fields.find(name);
    if (it == fields.end() || !it->is_number_integer()) return none;
    return it->get<long long>();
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

Record makeRecord(const Json& report, const std::string& station, const std::string& operatorName) {
    Record r;
    r.id = newRecordId();
    r.fields = Json::object();
    r.fields["id"] = r.id;
    for (const auto& [key, value] : report.items())
        if (key != "id") r.fields[key] = value;
    r.fields["station"] = station;
    r.fields["operator"] = operatorName.empty() ? Json(nullptr) : Json(operatorName);
    return r;
}

Record recordFromText(const std::string& json) {
    Record r;
    r.fields = Json::parse(json);
    r.id = r.text("id");
    return r;
}

std::string recordText(const Record& record) {
    return record.fields.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillet::records
