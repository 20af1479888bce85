#include "records/Record.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <type_traits>

namespace quillet::records {

namespace {

// The record's fields in their order, each handed to `put(name, member)`;
// "location", a boot image's two versions and "duplicate_serial" only when
// the record has them, or with `every` always (a record being read).
template <typename R, typename Put>
void eachField(R& r, Put&& put, bool every = false) {
    put("id", r.id);
    put("port", r.port);
    if (every || r.location) put("location", r.location);
    put("board", r.board);
    put("start", r.start);
    put("end", r.end);
    put("seconds", r.seconds);
    put("result", r.result);
    put("code", r.code);
    put("serial", r.serial);
    put("boot_version", r.bootVersion);
    put("old_application", r.oldApplication);
    put("new_application", r.newApplication);
    if (every || r.bootImage) {
        put("updater_version", r.updaterVersion);
        put("new_boot_version", r.newBootVersion);
    }
    put("image", r.image);
    put("image_size", r.imageSize);
    put("image_sha256", r.imageSha256);
    put("program", r.program);
    put("station", r.station);
    put("operator", r.operatorName);
    if (every || !r.duplicateSerial.empty()) put("duplicate_serial", r.duplicateSerial);
}

// One field read back: missing and null are none (a text "", a number 0).
template <typename T>
void readField(const Json& j, const char* name, T& value) {
    const auto it = j.find(name);
    if (it == j.end() || it->is_null()) {
        value = T{};
        return;
    }
    if constexpr (std::is_same_v<T, std::optional<std::string>> ||
                  std::is_same_v<T, std::optional<long long>>)
        value = it->get<typename T::value_type>();
    else
        value = it->get<T>();
}

template <typename T>
Json orNull(const std::optional<T>& value) {
    return value ? Json(*value) : Json(nullptr);
}
template <typename T>
Json orNull(const T& value) {
    return Json(value);
}

}  // namespace

Json Record::json() const {
    Json j;
    eachField(*this, [&j](const char* name, const auto& value) { j[name] = orNull(value); });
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
    eachField(r, [&j](const char* name, auto& value) { readField(j, name, value); }, true);
    r.bootImage = j.contains("updater_version") || j.contains("new_boot_version");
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

    // One field of the object: its name, then its value (none as null). The
    // object goes on after a value written otherwise than the library would;
    // close() tells whether one was.
    template <typename Value>
    void field(const char* name, const Value& value) {
        out_ += first_ ? "{\"" : ",\"";
        first_ = false;
        out_ += name;
        out_ += "\":";
        ok_ = put(value) && ok_;
    }
    bool close() {
        out_ += '}';
        return ok_;
    }

  private:
    bool put(const std::string& s) {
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
    bool put(long long n) {
        out_ += std::to_string(n);
        return true;
    }
    bool put(double x) {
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
    template <typename Value>
    bool put(const std::optional<Value>& v) {
        if (v) return put(*v);
        out_ += "null";
        return true;
    }
    bool put(const std::vector<std::string>& list) {
        bool ok = true;
        out_ += '[';
        for (size_t i = 0; i < list.size(); ++i) {
            if (i) out_ += ',';
            ok = put(list[i]) && ok;
        }
        out_ += ']';
        return ok;
    }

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
    bool ok_ = true;
};

bool writeRecord(const Record& r, std::string& out) {
    JsonLine j(out);
    eachField(r, [&j](const char* name, const auto& value) { j.field(name, value); });
    return j.close();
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
