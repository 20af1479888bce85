#include "app/store/FileSettingsStore.h"

#include <errno.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStringList>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

namespace quillet::store {
namespace {

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// Files written before QSettings kept the settings typed each value:
// "s:COM3", "i:3". Those values still read as what they were.
std::string withoutOldType(std::string text, char type) {
    if (text.size() >= 2 && text[0] == type && text[1] == ':') text.erase(0, 2);
    return text;
}

QString qtext(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Files found with a line that does not parse, as they were then. QSettings
// parses a file once per process while it stays the same and reports the
// error only to the object that parsed it, so the finding is kept here.
struct FileIdentity {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    bool operator==(const FileIdentity& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

std::mutex unparsableMutex;
std::map<std::string, FileIdentity>& unparsableFiles() {
    static std::map<std::string, FileIdentity> files;
    return files;
}

FileIdentity identityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim};
}

// Records the file as unparsable and says so on standard error, once per
// file and run: why the settings are not saved.
void noteUnparsable(const std::string& path, const struct stat& st) {
    const std::lock_guard<std::mutex> lock(unparsableMutex);
    if (!unparsableFiles().insert_or_assign(path, identityOf(st)).second) return;
    std::fprintf(stderr,
                 "quillet: %s has a line that is not a setting; the values that can be read are "
                 "used, and the file is left as it is (nothing is saved until it is fixed)\n",
                 path.c_str());
    std::fflush(stderr);
}

bool knownUnparsable(const std::string& path, const struct stat& st) {
    const std::lock_guard<std::mutex> lock(unparsableMutex);
    const auto found = unparsableFiles().find(path);
    return found != unparsableFiles().end() && found->second == identityOf(st);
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

FileSettingsStore::~FileSettingsStore() = default;

bool FileSettingsStore::open(const std::string& section, bool create) {
    settings_.reset();
    dirty_ = false;
    notSaved_.clear();
    if (path_.empty() || section.empty()) return false;

    readOnly_ = false;
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0) {
        // Never take what cannot be read for an empty file, to be overwritten.
        if (!S_ISREG(st.st_mode) || ::access(path_.c_str(), R_OK) != 0) return false;
        // Without write permission the file is kept as it is, even by root
        // (QSettings would replace it by renaming a new file over it).
        readOnly_ = !(st.st_mode & S_IWUSR) || ::access(path_.c_str(), W_OK) != 0;
    } else if (errno != ENOENT || !create || !makeFolders(folderOf(path_))) {
        return false;
    }

    auto settings = std::make_unique<QSettings>(qtext(path_), QSettings::IniFormat);
    // A file QSettings cannot parse whole (a line that is no value, say) is
    // read as far as it goes but never written: QSettings' own writing would
    // drop those lines. Sections are parsed when first used; allKeys() uses
    // them all.
    settings->allKeys();
    const bool unparsable = settings->status() == QSettings::FormatError;
    if (unparsable) noteUnparsable(path_, st);
    if (!unparsable && settings->status() != QSettings::NoError) return false;
    if (unparsable || knownUnparsable(path_, st)) {
        readOnly_ = true;
        notSaved_ = path_ +
                    " has a line that is not a setting: the settings that can be read are "
                    "used, and nothing is saved until that line is fixed or removed.";
    }
    const QString group = qtext(section);
    if (!create && !settings->childGroups().contains(group)) return false;
    settings->beginGroup(group);
    settings_ = std::move(settings);
    return true;
}

std::optional<std::string> FileSettingsStore::readString(const std::string& name) {
    if (!settings_) return std::nullopt;
    const QVariant value = settings_->value(qtext(name));
    // A line such as "a,b" reads as a list: not a text written here. A number
    // written by this store reads as its text, as it would from the file.
    if (value.typeId() != QMetaType::QString && value.typeId() != QMetaType::Int)
        return std::nullopt;
    return withoutOldType(value.toString().toStdString(), 's');
}

std::optional<int32_t> FileSettingsStore::readInt(const std::string& name) {
    if (!settings_) return std::nullopt;
    const QVariant value = settings_->value(qtext(name));
    if (value.typeId() == QMetaType::Int) return value.toInt();  // written by this store
    if (value.typeId() != QMetaType::QString) return std::nullopt;
    const std::string text = withoutOldType(value.toString().toStdString(), 'i');
    if (text.empty()) return std::nullopt;
    int32_t number = 0;
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, number);
    if (ec != std::errc{} || stop != end) return std::nullopt;
    return number;
}

void FileSettingsStore::writeString(const std::string& name, const std::string& value) {
    if (!settings_) return;
    dirty_ = true;
    if (!readOnly_) settings_->setValue(qtext(name), qtext(value));
}

void FileSettingsStore::writeInt(const std::string& name, int32_t value) {
    if (!settings_) return;
    dirty_ = true;
    if (!readOnly_) settings_->setValue(qtext(name), value);
}

// QSettings writes the whole file beside the old one and renames it over it,
// so a crash leaves either the old file or the new one, never a part.
bool FileSettingsStore::close() {
    if (!settings_) return false;
    std::unique_ptr<QSettings> settings = std::move(settings_);
    if (!dirty_) return true;
    dirty_ = false;
    if (readOnly_) return false;
    settings->sync();
    return settings->status() == QSettings::NoError;
}

std::unique_ptr<SettingsStore> makeSettingsStore() {
    return std::make_unique<FileSettingsStore>();
}

}  // namespace quillet::store
