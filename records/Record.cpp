#include "records/Record.h"

#include <charconv>
#include <cmath>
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

namespace {

// Written as nlohmann::json's dump() writes it, without building the object
// first (a history of millions in JSON): false, leaving `out` as it was
// partly written, for a text that is not UTF-8 (the library replaces what is
// not), or a number the library would write otherwise.
class JsonLine {
  public:
    explicit JsonLine(std::string& out) : out_(out) {}

    bool text(const std::string& s) {
        out_ += '"';
        for (size_t i = 0; i < s.size();) {
            const auto c = static_cast<unsigned char>(s[i]);
            if (c >= 0x80) {
                const size_t n = utf8Length(s, i);
                if (n == 0) return false;
                out_.append(s, i, n);
                i += n;
                continue;
            }
            switch (c) {
                case '"':
                    out_ += "\\\"";
                    break;
                case '\\':
                    out_ += "\\\\";
                    break;
                case '\b':
                    out_ += "\\b";
                    break;
                case '\f':
                    out_ += "\\f";
                    break;
                case '\n':
                    out_ += "\\n";
                    break;
                case '\r':
                    out_ += "\\r";
                    break;
                case '\t':
                    out_ += "\\t";
                    break;
                default:
                    if (c < 0x20) {
                        char e[8];
                        std::snprintf(e, sizeof e, "\\u%04x", c);
                        out_ += e;
                    } else {
                        out_ += static_cast<char>(c);
                    }
            }
            ++i;
        }
        out_ += '"';
        return true;
    }
    bool text(const std::optional<std::string>& s) {
        if (!s) {
            out_ += "null";
            return true;
        }
        return text(*s);
    }
    void number(long long n) { out_ += std::to_string(n); }
    bool number(double x) {
        // The library writes 0 and 1e-4 .. 1e15 as plain decimals, a whole one with ".0".
        const double a = std::fabs(x);
        if (!(a == 0 || (a >= 1e-4 && a < 1e15))) return false;
        char t[64];
        const auto [end, ec] = std::to_chars(t, t + sizeof t, x, std::chars_format::fixed);
        if (ec != std::errc()) return false;
        std::string s(t, end);
        if (s.find('.') == std::string::npos) s += ".0";
        out_ += s;
        return true;
    }
    void key(const char* name) {
        out_ += first_ ? "{\"" : ",\"";
        first_ = false;
        out_ += name;
        out_ += "\":";
    }

  private:
    // The length of the well-formed UTF-8 sequence at `i`, 0 for none.
    static size_t utf8Length(const std::string& s, size_t i) {
        const auto b = [&](size_t k) {
            return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u;
        };
        const unsigned c = b(0);
        const auto cont = [&](size_t k) { return (b(k) & 0xC0) == 0x80; };
        if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
        if (c == 0xE0) return b(1) >= 0xA0 && b(1) <= 0xBF && cont(2) ? 3 : 0;
        if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
        if (c == 0xED) return b(1) >= 0x80 && b(1) <= 0x9F && cont(2) ? 3 : 0;
        if (c == 0xF0) return b(1) >= 0x90 && b(1) <= 0xBF && cont(2) && cont(3) ? 4 : 0;
        if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
        if (c == 0xF4) return b(1) >= 0x80 && b(1) <= 0x8F && cont(2) && cont(3) ? 4 : 0;
        return 0;
    }

    std::string& out_;
    bool first_ = true;
};

bool writeRecord(const Record& r, std::string& out) {
    JsonLine j(out);
    bool ok = true;
    j.key("id");
    ok = j.text(r.id) && ok;
    j.key("port");
    ok = j.text(r.port) && ok;
    if (r.location) {
        j.key("location");
        ok = j.text(*r.location) && ok;
    }
    j.key("board");
    j.number(r.board);
    j.key("start");
    ok = j.text(r.start) && ok;
    j.key("end");
    ok = j.text(r.end) && ok;
    j.key("seconds");
    ok = j.number(r.seconds) && ok;
    j.key("result");
    ok = j.text(r.result) && ok;
    j.key("code");
    j.number(r.code);
    j.key("serial");
    if (r.serial)
        j.number(*r.serial);
    else
        out += "null";
    j.key("boot_version");
    ok = j.text(r.bootVersion) && ok;
    j.key("old_application");
    ok = j.text(r.oldApplication) && ok;
    j.key("new_application");
    ok = j.text(r.newApplication) && ok;
    if (r.bootImage) {
        j.key("updater_version");
        ok = j.text(r.updaterVersion) && ok;
        j.key("new_boot_version");
        ok = j.text(r.newBootVersion) && ok;
    }
    j.key("image");
    ok = j.text(r.image) && ok;
    j.key("image_size");
    j.number(r.imageSize);
    j.key("image_sha256");
    ok = j.text(r.imageSha256) && ok;
    j.key("program");
    ok = j.text(r.program) && ok;
    j.key("station");
    ok = j.text(r.station) && ok;
    j.key("operator");
    ok = j.text(r.operatorName) && ok;
    if (!r.duplicateSerial.empty()) {
        j.key("duplicate_serial");
        out += '[';
        for (size_t i = 0; i < r.duplicateSerial.size(); ++i) {
            if (i) out += ',';
            ok = j.text(r.duplicateSerial[i]) && ok;
        }
        out += ']';
    }
    out += '}';
    return ok;
}

}  // namespace

std::string recordText(const Record& record) {
    std::string out;
    out.reserve(512);
    if (writeRecord(record, out)) return out;
    return record.json().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string recordsAre(size_t n) {
    return std::to_string(n) + (n == 1 ? " record is" : " records are");
}

}  // namespace quillet::records
