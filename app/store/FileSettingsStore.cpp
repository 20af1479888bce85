#include "app/store/FileSettingsStore.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace quillet::store {
namespace {

constexpr char kText = 's';
constexpr char kInt = 'i';

// Bytes that would end a line, and (in names and sections) the characters
// that carry meaning in the file, become escapes; a text reads back byte for byte.
std::string escape(std::string_view raw, bool isName) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : raw) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\\':
                out += "\\\\";
                continue;
            case '\n':
                out += "\\n";
                continue;
            case '\r':
                out += "\\r";
                continue;
            case '\t':
                out += "\\t";
                continue;
            default:
                break;
        }
        const bool special = isName && (c == '=' || c == '[' || c == ']' || c == ';' || c == '#');
        if (c < 0x20 || c == 0x7F || special) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        } else {
            out += ch;
        }
    }
    return out;
}

std::optional<std::string> unescape(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 't':
                out += '\t';
                break;
            case 'x': {
                unsigned value = 0;
                const char* first = text.data() + i + 1;
                if (text.size() - i - 1 < 2) return std::nullopt;
                const auto [end, ec] = std::from_chars(first, first + 2, value, 16);
                if (ec != std::errc{} || end != first + 2) return std::nullopt;
                out += static_cast<char>(value);
                i += 2;
                break;
            }
            default:
                return std::nullopt;
        }
    }
    return out;
}

std::string_view withoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The section a header line opens, or nothing when the line is no header.
std::optional<std::string> sectionOf(std::string_view line) {
    line = withoutCr(line);
    if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
    return unescape(line.substr(1, line.size() - 2));
}

bool isHeader(std::string_view line) {
    line = withoutCr(line);
    return !line.empty() && line.front() == '[';
}

struct Entry {
    std::string name;
    std::string_view typedValue;  // "s:..." or "i:..."
};

std::optional<Entry> entryOf(std::string_view line) {
    line = withoutCr(line);
    if (line.empty() || line.front() == ';' || line.front() == '#' || line.front() == '[')
        return std::nullopt;
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    auto name = unescape(line.substr(0, eq));
    if (!name) return std::nullopt;
    return Entry{std::move(*name), line.substr(eq + 1)};
}

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Makes `path` and its missing parents, each 0700; true when it is a folder then.
bool makeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        ::mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

enum class ReadResult { kOk, kMissing, kFailed };

ReadResult readLines(const std::string& path, std::vector<std::string>& lines) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == ENOENT ? ReadResult::kMissing : ReadResult::kFailed;
    std::string all;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return ReadResult::kFailed;
        }
        all.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    for (size_t start = 0; start < all.size();) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos) end = all.size();
        lines.push_back(all.substr(start, end - start));
        start = end + 1;
    }
    return ReadResult::kOk;
}

bool writeAll(int fd, const std::string& data) {
    for (size_t done = 0; done < data.size();) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

std::string defaultSettingsPath() {
    std::string config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : nullptr;
        }
        if (!home || !*home) return {};
        config = std::string(home) + "/.config";
    }
    return config + "/quillet/settings.ini";
}

FileSettingsStore::FileSettingsStore() : FileSettingsStore(defaultSettingsPath()) {}

FileSettingsStore::FileSettingsStore(std::string path) : path_(std::move(path)) {}

bool FileSettingsStore::open(const std::string& section, bool create) {
    open_ = dirty_ = false;
    header_.clear();
    before_.clear();
    body_.clear();
    after_.clear();
    if (path_.empty()) return false;

    std::vector<std::string> lines;
    switch (readLines(path_, lines)) {
        case ReadResult::kFailed:
            return false;  // never overwrite what could not be read
        case ReadResult::kMissing:
            if (!create || !makeFolders(folderOf(path_))) return false;
            break;
        case ReadResult::kOk:
            break;
    }

    size_t at = 0;
    while (at < lines.size() && sectionOf(lines[at]) != section) ++at;
    if (at == lines.size()) {
        if (!create) return false;
        before_ = std::move(lines);
        if (!before_.empty() && !withoutCr(before_.back()).empty()) before_.emplace_back();
        header_ = "[" + escape(section, true) + "]";
        dirty_ = true;
    } else {
        size_t end = at + 1;
        while (end < lines.size() && !isHeader(lines[end])) ++end;
        before_.assign(lines.begin(), lines.begin() + at);
        header_ = lines[at];
        body_.assign(lines.begin() + at + 1, lines.begin() + end);
        after_.assign(lines.begin() + end, lines.end());
    }
    open_ = true;
    return true;
}

std::optional<std::string> FileSettingsStore::readTyped(const std::string& name, char type) const {
    if (!open_) return std::nullopt;
    for (const std::string& line : body_) {
        const auto entry = entryOf(line);
        if (!entry || entry->name != name) continue;
        const std::string_view v = entry->typedValue;
        if (v.size() < 2 || v[0] != type || v[1] != ':') return std::nullopt;
        return unescape(v.substr(2));
    }
    return std::nullopt;
}

std::optional<std::string> FileSettingsStore::readString(const std::string& name) {
    return readTyped(name, kText);
}

std::optional<int32_t> FileSettingsStore::readInt(const std::string& name) {
    const auto text = readTyped(name, kInt);
    if (!text || text->empty()) return std::nullopt;
    int32_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, ec] = std::from_chars(text->data(), end, value);
    if (ec != std::errc{} || stop != end) return std::nullopt;
    return value;
}

void FileSettingsStore::write(const std::string& name, char type, const std::string& value) {
    if (!open_) return;
    std::string line = escape(name, true) + "=" + type + ":" + escape(value, false);
    bool placed = false;
    size_t lastFilled = 0;  // where a new value goes: after the section's last non-blank line
    for (size_t i = 0; i < body_.size();) {
        const auto entry = entryOf(body_[i]);
        if (entry && entry->name == name) {
            if (placed) {
                body_.erase(body_.begin() + static_cast<std::ptrdiff_t>(i));  // stale duplicate
                continue;
            }
            body_[i] = line;
            placed = true;
        }
        if (!withoutCr(body_[i]).empty()) lastFilled = i + 1;
        ++i;
    }
    if (!placed) body_.insert(body_.begin() + static_cast<std::ptrdiff_t>(lastFilled), line);
    dirty_ = true;
}

void FileSettingsStore::writeString(const std::string& name, const std::string& value) {
    write(name, kText, value);
}

void FileSettingsStore::writeInt(const std::string& name, int32_t value) {
    write(name, kInt, std::to_string(value));
}

bool FileSettingsStore::close() {
    if (!open_) return false;
    const bool ok = !dirty_ || commit();
    open_ = dirty_ = false;
    before_.clear();
    body_.clear();
    after_.clear();
    return ok;
}

// Writes the whole file beside the old one and renames it over it, so that a
// crash leaves either the old file or the new one, never a part.
bool FileSettingsStore::commit() const {
    std::string data;
    for (const auto* part : {&before_, &body_, &after_}) {
        if (part == &body_) data += header_ + "\n";
        for (const std::string& line : *part) data += line + "\n";
    }

    const std::string folder = folderOf(path_);
    std::string temp = folder + "/." + fileNameOf(path_) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat old {};
    bool ok = writeAll(fd, data);
    if (ok && ::stat(path_.c_str(), &old) == 0) ok = ::fchmod(fd, old.st_mode & 07777) == 0;
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path_.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

std::unique_ptr<SettingsStore> makeSettingsStore() {
    return std::make_unique<FileSettingsStore>();
}

}  // namespace quillet::store
