// The registry halves on Windows: the port list from SERIALCOMM, the change
// monitor on that key, and the settings store.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/store/RegistrySettingsStore.h"
#include "serial/PortFacts.h"
#include "serial/PortList.h"
#include "serial/RegMonitorThread.h"

namespace quillet {
namespace {

using namespace std::chrono;

constexpr const char* kSerialComm = "HARDWARE\\DEVICEMAP\\SERIALCOMM";

// Values written under SERIALCOMM by a test, removed again at its end.
class SerialCommValues {
  public:
    SerialCommValues() {
        RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                        KEY_READ | KEY_WRITE, nullptr, &key_, nullptr);
    }
    ~SerialCommValues() {
        for (const auto& n : names_) RegDeleteValueA(key_, n.c_str());
        if (key_) RegCloseKey(key_);
    }
    bool ok() const { return key_ != nullptr; }
    bool add(const std::string& name, const std::string& port) {
        names_.push_back(name);
        return RegSetValueExA(key_, name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(port.c_str()),
                              static_cast<DWORD>(port.size() + 1)) == ERROR_SUCCESS;
    }
    bool addDword(const std::string& name, DWORD v) {
        names_.push_back(name);
        return RegSetValueExA(key_, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&v),
                              sizeof v) == ERROR_SUCCESS;
    }
    bool remove(const std::string& name) {
        return RegDeleteValueA(key_, name.c_str()) == ERROR_SUCCESS;
    }

  private:
    HKEY key_ = nullptr;
    std::vector<std::string> names_;
};

// The string data under SERIALCOMM whose value names begin with `prefix`, in
// the order the registry enumerates the names.
std::vector<std::string> enumerated(const std::string& prefix) {
    std::vector<std::string> out;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return out;
    for (DWORD i = 0;; ++i) {
        char name[256];
        DWORD len = sizeof name;
        if (RegEnumValueA(key, i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        char data[256] = {};
        DWORD size = sizeof data - 1;
        DWORD type = 0;
        if (std::string(name).rfind(prefix, 0) == 0 &&
            RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ==
                ERROR_SUCCESS &&
            type == REG_SZ)
            out.push_back(data);
    }
    RegCloseKey(key);
    return out;
}

std::vector<std::string> only(std::vector<std::string> ports, const std::vector<std::string>& of) {
    std::erase_if(ports, [&](const std::string& p) {
        return std::find(of.begin(), of.end(), p) == of.end();
    });
    return ports;
}

TEST(PortList, ListsTheDataOfSerialCommInEnumerationOrder) {
    SerialCommValues values;
    ASSERT_TRUE(values.ok());
    // Creation order, name order and data order all differ; names differ from the data.
    ASSERT_TRUE(values.add("\\Device\\QuilletTest9", "COM231"));
    ASSERT_TRUE(values.add("\\Device\\QuilletTest5", "COM27"));
    ASSERT_TRUE(values.addDword("\\Device\\QuilletTest7", 5));  // not a port name: skipped
    ASSERT_TRUE(values.add("\\Device\\QuilletTest1", "COM1120"));
    const std::vector<std::string> ours = {"COM231", "COM27", "COM1120"};

    const auto order = enumerated("\\Device\\QuilletTest");
    ASSERT_EQ(order.size(), 3u);
    EXPECT_EQ(only(serial::listPorts(), ours), order);
    // The ports with their facts: the same list in the same order; SetupAPI
    // knows no device behind these values, so nothing more is known of them.
    std::vector<std::string> named;
    for (const serial::PortFacts& p : serial::listPortFacts()) {
        named.push_back(p.name);
        if (std::find(ours.begin(), ours.end(), p.name) != ours.end()) {
            EXPECT_EQ(p.location + p.vendorId + p.serial, "") << p.name;
        }
    }
    EXPECT_EQ(only(named, ours), order);
    ASSERT_TRUE(values.remove("\\Device\\QuilletTest5"));
    EXPECT_EQ(only(serial::listPorts(), ours), enumerated("\\Device\\QuilletTest"));
    EXPECT_EQ(only(serial::listPorts(), {"COM27"}), std::vector<std::string>{});
}

// Counts the monitor's calls; waits for the next one.
struct ChangeCounter {
    std::mutex m;
    std::condition_variable cv;
    int calls = 0;
    void hit() {
        std::lock_guard lock(m);
        ++calls;
        cv.notify_all();
    }
    bool waitFor(int n, milliseconds limit) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, limit, [&] { return calls >= n; });
    }
    // True when no call comes within `quiet` (a wait for something not to happen).
    bool noCallWithin(milliseconds quiet) {
        std::unique_lock lock(m);
        const int at = calls;
        return !cv.wait_for(lock, quiet, [&] { return calls != at; });
    }
    int count() {
        std::lock_guard lock(m);
        return calls;
    }
};

TEST(RegMonitor, EveryChangeUnderSerialCommCallsTheHandler) {
    SerialCommValues values;
    ASSERT_TRUE(values.ok());
    ChangeCounter changes;
    serial::TRegMonitorThread monitor([&] { changes.hit(); });
    monitor.Start();
    EXPECT_EQ(changes.count(), 0);

    // The monitor re-arms before it calls the handler: once a change's call
    // has come, the next change is seen without any pause in between.
    int before = changes.count();
    ASSERT_TRUE(values.add("\\Device\\QuilletMon1", "COM41"));
    ASSERT_TRUE(changes.waitFor(before + 1, seconds(20))) << "no call for an added port";
    before = changes.count();
    ASSERT_TRUE(values.add("\\Device\\QuilletMon1", "COM43"));  // the same value rewritten
    ASSERT_TRUE(changes.waitFor(before + 1, seconds(20))) << "no call after re-arming";
    before = changes.count();
    ASSERT_TRUE(values.remove("\\Device\\QuilletMon1"));
    ASSERT_TRUE(changes.waitFor(before + 1, seconds(20))) << "no call for a removed port";

    const auto t = steady_clock::now();
    monitor.Stop();
    EXPECT_LT(duration<double>(steady_clock::now() - t).count(), 2.0);
    // Longer than the monitor's once-a-second look for missed signals.
    ASSERT_TRUE(values.add("\\Device\\QuilletMon2", "COM42"));
    EXPECT_TRUE(changes.noCallWithin(milliseconds(1500))) << "handler called after Stop()";
}

TEST(RegMonitor, StopsPromptlyWithoutAnyChange) {
    ChangeCounter changes;
    serial::TRegMonitorThread monitor([&] { changes.hit(); });
    monitor.Start();
    const auto t = steady_clock::now();
    monitor.Stop();
    EXPECT_LT(duration<double>(steady_clock::now() - t).count(), 2.0);
    EXPECT_EQ(changes.count(), 0);
}

// Takes SERIALCOMM away for a test, as on a machine that never had a serial
// port, and puts it back with its values at the end.
class SerialCommAway {
  public:
    SerialCommAway() {
        HKEY key = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            for (DWORD i = 0;; ++i) {
                char name[256];
                char data[256] = {};
                DWORD nameLen = sizeof name;
                DWORD size = sizeof data - 1;
                DWORD type = 0;
                if (RegEnumValueA(key, i, name, &nameLen, nullptr, &type,
                                  reinterpret_cast<BYTE*>(data), &size) != ERROR_SUCCESS)
                    break;
                if (type == REG_SZ) saved_.push_back({name, data});
            }
            RegCloseKey(key);
        }
        const LSTATUS r = RegDeleteKeyA(HKEY_LOCAL_MACHINE, kSerialComm);
        gone_ = r == ERROR_SUCCESS || r == ERROR_FILE_NOT_FOUND;
    }
    ~SerialCommAway() {
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kSerialComm, 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
            return;
        for (const auto& [name, data] : saved_)
            RegSetValueExA(key, name.c_str(), 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(data.c_str()),
                           static_cast<DWORD>(data.size() + 1));
        RegCloseKey(key);
    }
    bool gone() const { return gone_; }

  private:
    std::vector<std::pair<std::string, std::string>> saved_;
    bool gone_ = false;
};

// A laptop that never had a serial port: the first USB adapter plugged in
// after the start makes SERIALCOMM; the monitor must see that port arrive.
TEST(RegMonitor, SeesTheFirstPortWhenSerialCommAppearsLater) {
    SerialCommAway away;
    ASSERT_TRUE(away.gone());
    ASSERT_TRUE(serial::listPorts().empty());
    ChangeCounter changes;
    serial::TRegMonitorThread monitor([&] { changes.hit(); });
    monitor.Start();
    EXPECT_EQ(changes.count(), 0);

    SerialCommValues values;  // makes the key, as the system does
    ASSERT_TRUE(values.ok());
    ASSERT_TRUE(values.add("\\Device\\QuilletFirst", "COM44"));
    ASSERT_TRUE(changes.waitFor(1, seconds(20))) << "the appearing key was not seen";
    // By the time of a call for it, the port is listed (the last call may be
    // for the value, the first for the key alone).
    const auto listed = [] { return only(serial::listPorts(), {"COM44"}).size() == 1; };
    for (int i = 0; i < 50 && !listed(); ++i) std::this_thread::sleep_for(milliseconds(100));
    EXPECT_TRUE(listed());
    // Now it watches SERIALCOMM itself.
    const int before = changes.count();
    ASSERT_TRUE(values.add("\\Device\\QuilletSecond", "COM45"));
    EXPECT_TRUE(changes.waitFor(before + 1, seconds(20))) << "no call for the second port";
    monitor.Stop();
}

// Two running copies share the named event: one copy resetting it before the
// other has woken must not make the other miss the change, nor all later ones.
TEST(RegMonitor, AChangeWhoseSignalAnotherCopyResetIsStillSeen) {
    SerialCommValues values;
    ASSERT_TRUE(values.ok());
    std::mutex m;
    std::condition_variable cv;
    bool inHandler = false;
    bool release = false;
    ChangeCounter changes;
    serial::TRegMonitorThread monitor([&] {
        std::unique_lock lock(m);
        inHandler = true;
        cv.notify_all();
        cv.wait(lock, [&] { return release; });
        lock.unlock();
        changes.hit();
    });
    // Lets a handler still waiting go when a failed assertion ends the test early.
    struct Release {
        std::mutex& m;
        std::condition_variable& cv;
        bool& release;
        ~Release() {
            std::lock_guard lock(m);
            release = true;
            cv.notify_all();
        }
    } releaseAtEnd{m, cv, release};
    monitor.Start();

    ASSERT_TRUE(values.add("\\Device\\QuilletShared1", "COM46"));
    {
        std::unique_lock lock(m);
        ASSERT_TRUE(cv.wait_for(lock, seconds(20), [&] { return inHandler; }));
    }
    // The monitor is busy with the first change (re-armed): the second one
    // signals the shared event, and "the other copy" resets it at once.
    HANDLE shared = OpenEventA(EVENT_MODIFY_STATE | SYNCHRONIZE, FALSE, "RegMonitorChange");
    ASSERT_NE(shared, nullptr);
    ASSERT_TRUE(values.add("\\Device\\QuilletShared2", "COM47"));
    EXPECT_EQ(WaitForSingleObject(shared, 5000), WAIT_OBJECT_0) << "the change was not signalled";
    ResetEvent(shared);
    CloseHandle(shared);
    {
        std::lock_guard lock(m);
        release = true;
        cv.notify_all();
    }
    EXPECT_TRUE(changes.waitFor(2, seconds(20))) << "the change with the reset signal was lost";
    // And the monitor still follows later changes.
    const int before = changes.count();
    ASSERT_TRUE(values.remove("\\Device\\QuilletShared1"));
    EXPECT_TRUE(changes.waitFor(before + 1, seconds(20))) << "later changes are lost";
    monitor.Stop();
}

constexpr const char* kSection = "Quillet win test";

// What `reg query KEY` prints, one "name type data" line per value (the
// columns' runs of blanks made one).
std::vector<std::string> regQuery(const std::string& key) {
    std::vector<std::string> lines;
    FILE* p = _popen(("reg query \"" + key + "\" 2>nul").c_str(), "r");
    if (!p) return lines;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) {
        std::string line, word;
        for (const char* c = buf;; ++c) {
            if (*c == ' ' || *c == '\t' || *c == '\r' || *c == '\n' || *c == 0) {
                if (!word.empty()) line += (line.empty() ? "" : " ") + word;
                word.clear();
                if (*c == 0) break;
            } else {
                word += *c;
            }
        }
        if (buf[0] == ' ' && !line.empty()) lines.push_back(line);
    }
    _pclose(p);
    return lines;
}

TEST(RegistryStore, RoundTripsStringsAndIntegers) {
    store::RegistrySettingsStore s;
    ASSERT_TRUE(s.open(kSection, true));
    s.writeString("Com port", "COM5");
    s.writeInt("Baudrate", 2);
    s.writeInt("Top", -32);
    s.writeInt("Left", 1200);
    s.writeInt("Minimized", 0);
    ASSERT_TRUE(s.close());

    ASSERT_TRUE(s.open(kSection, false));
    EXPECT_EQ(s.readString("Com port"), "COM5");
    EXPECT_EQ(s.readInt("Baudrate"), 2);
    EXPECT_EQ(s.readInt("Top"), -32);
    EXPECT_EQ(s.readInt("Left"), 1200);
    EXPECT_EQ(s.readInt("Minimized"), 0);
    EXPECT_EQ(s.readInt("Absent"), std::nullopt);
    EXPECT_EQ(s.readString("Absent"), std::nullopt);
    // A value of another type reads as absent.
    EXPECT_EQ(s.readInt("Com port"), std::nullopt);
    EXPECT_EQ(s.readString("Baudrate"), std::nullopt);
    s.close();
    ASSERT_TRUE(s.open(kSection, true));
    s.writeString("Com port", "");
    EXPECT_EQ(s.readString("Com port"), "");
    s.writeString("Com port", "COM5");
    EXPECT_TRUE(s.close());

    auto made = store::makeSettingsStore();
    ASSERT_TRUE(made->open(kSection, false));
    EXPECT_EQ(made->readString("Com port"), "COM5");
    made->close();

    // The registry types as `reg query` shows them to an administrator.
    const auto shown = regQuery(std::string("HKLM\\") + store::RegistrySettingsStore::kDefaultRoot + kSection);
    for (const char* want : {"Com port REG_SZ COM5", "Baudrate REG_DWORD 0x2", "Top REG_DWORD 0xffffffe0",
                             "Left REG_DWORD 0x4b0", "Minimized REG_DWORD 0x0"})
        EXPECT_NE(std::find(shown.begin(), shown.end(), want), shown.end()) << want;
}

// Reading (open without create) asks for read access only, so an ordinary
// user reads the settings an administrator saved; writing through such a
// handle fails and close() says so.
TEST(RegistryStore, OpeningToReadIsReadOnly) {
    store::RegistrySettingsStore writer;
    ASSERT_TRUE(writer.open(kSection, true));
    writer.writeInt("Top", 77);
    ASSERT_TRUE(writer.close());

    store::RegistrySettingsStore reader;
    ASSERT_TRUE(reader.open(kSection, false));
    EXPECT_EQ(reader.readInt("Top"), 77);
    reader.writeInt("Top", 78);
    EXPECT_FALSE(reader.close()) << "a key opened to read took a write";
    ASSERT_TRUE(reader.open(kSection, false));
    EXPECT_EQ(reader.readInt("Top"), 77);
    reader.close();

    writer.open(kSection, true);
    writer.writeInt("Top", -32);  // what the script's reg query expects
    EXPECT_TRUE(writer.close());
}

TEST(RegistryStore, MissingSectionOpensOnlyWithCreate) {
    const std::string section = "Quillet win test missing";
    RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                  (std::string(store::RegistrySettingsStore::kDefaultRoot) + section).c_str());
    store::RegistrySettingsStore s;
    EXPECT_FALSE(s.open(section, false));
    EXPECT_EQ(s.readInt("Baudrate"), std::nullopt);
    ASSERT_TRUE(s.open(section, true));
    s.close();
    EXPECT_TRUE(s.open(section, false));
    s.close();
    RegDeleteKeyA(HKEY_LOCAL_MACHINE,
                  (std::string(store::RegistrySettingsStore::kDefaultRoot) + section).c_str());
}

TEST(RegistryStore, ValuesOfTheWrongTypeReadAsAbsent) {
    const std::string path = std::string(store::RegistrySettingsStore::kDefaultRoot) + kSection;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const char text[] = "7";
    const uint64_t wide = 3;
    RegSetValueExA(key, "Text int", 0, REG_SZ, reinterpret_cast<const BYTE*>(text), sizeof text);
    RegSetValueExA(key, "Wide int", 0, REG_QWORD, reinterpret_cast<const BYTE*>(&wide),
                   sizeof wide);
    RegSetValueExA(key, "Binary text", 0, REG_BINARY, reinterpret_cast<const BYTE*>(text),
                   sizeof text);
    RegCloseKey(key);

    store::RegistrySettingsStore s;
    ASSERT_TRUE(s.open(kSection, false));
    EXPECT_EQ(s.readInt("Text int"), std::nullopt);
    EXPECT_EQ(s.readInt("Wide int"), std::nullopt);
    EXPECT_EQ(s.readString("Binary text"), std::nullopt);
    EXPECT_EQ(s.readString("Text int"), "7");
    s.close();
}

// Raw access to one key of the tests below, under either hive.
std::optional<std::string> rawString(HKEY hive, const std::string& path, const char* name) {
    char data[256] = {};
    DWORD size = sizeof data - 1;
    if (RegGetValueA(hive, path.c_str(), name, RRF_RT_REG_SZ, nullptr, data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::string(data);
}
std::optional<DWORD> rawInt(HKEY hive, const std::string& path, const char* name) {
    DWORD data = 0;
    DWORD size = sizeof data;
    if (RegGetValueA(hive, path.c_str(), name, RRF_RT_REG_DWORD, nullptr, &data, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return data;
}
bool keyExists(HKEY hive, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(hive, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// A normal user cannot write the machine-wide key. Under Wine, where every
// program may, a volatile maker's key does the same: no lasting key can be
// made below it. The values land under the current user, and are read back.
TEST(RegistryStore, WhereTheMachineWideKeyCannotBeWrittenTheUsersKeyTakesTheValues) {
    const std::string maker = "SOFTWARE\\QuilletVolatileMaker";
    const std::string root = maker + "\\Quillet\\";
    const std::string path = root + kSection;
    RegDeleteTreeA(HKEY_CURRENT_USER, maker.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, maker.c_str());
    HKEY volatileKey = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, maker.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &volatileKey, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(volatileKey);
    HKEY probe = nullptr;
    ASSERT_NE(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_READ | KEY_WRITE, nullptr, &probe, nullptr),
              ERROR_SUCCESS)
        << "the machine-wide key could be made: this system does not stand in for a normal user";

    store::RegistrySettingsStore writer(root);
    ASSERT_TRUE(writer.open(kSection, true)) << "nothing can be stored";
    writer.writeString("Com port", "COM12");
    writer.writeInt("Baudrate", 1);
    writer.writeInt("Top", -8);
    writer.writeInt("Left", 640);
    writer.writeInt("Minimized", 0);
    EXPECT_TRUE(writer.close()) << "the values were lost";
    EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, path));
    EXPECT_EQ(rawString(HKEY_CURRENT_USER, path, "Com port"), "COM12");
    EXPECT_EQ(rawInt(HKEY_CURRENT_USER, path, "Left"), 640u);

    store::RegistrySettingsStore reader(root);
    ASSERT_TRUE(reader.open(kSection, false));
    EXPECT_EQ(reader.readString("Com port"), "COM12");
    EXPECT_EQ(reader.readInt("Baudrate"), 1);
    EXPECT_EQ(reader.readInt("Top"), -8);
    EXPECT_EQ(reader.readInt("Left"), 640);
    EXPECT_EQ(reader.readInt("Minimized"), 0);
    reader.close();
    RegDeleteTreeA(HKEY_CURRENT_USER, maker.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, maker.c_str());
}

// Both keys there: a user's own value wins, the machine-wide one holds where
// the user has none; a save that may write both keeps both up to date.
TEST(RegistryStore, AUsersValueWinsAndTheMachineWideOnesStillApply) {
    const std::string maker = "SOFTWARE\\QuilletLayeredMaker";
    const std::string root = maker + "\\Quillet\\";
    const std::string path = root + kSection;
    RegDeleteTreeA(HKEY_CURRENT_USER, maker.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, maker.c_str());
    const auto set = [&](HKEY hive, const char* name, const std::string* text, DWORD number) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExA(hive, path.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        if (text)
            RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text->c_str()),
                           static_cast<DWORD>(text->size() + 1));
        else
            RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number),
                           sizeof number);
        RegCloseKey(key);
    };
    const std::string com3 = "COM3", com7 = "COM7";
    set(HKEY_LOCAL_MACHINE, "Com port", &com3, 0);
    set(HKEY_LOCAL_MACHINE, "Baudrate", nullptr, 1);
    set(HKEY_LOCAL_MACHINE, "Top", nullptr, 10);
    set(HKEY_CURRENT_USER, "Com port", &com7, 0);
    set(HKEY_CURRENT_USER, "Top", nullptr, 20);

    store::RegistrySettingsStore s(root);
    ASSERT_TRUE(s.open(kSection, false));
    EXPECT_EQ(s.readString("Com port"), "COM7");
    EXPECT_EQ(s.readInt("Top"), 20);
    EXPECT_EQ(s.readInt("Baudrate"), 1);
    EXPECT_EQ(s.readInt("Left"), std::nullopt);
    s.close();

    ASSERT_TRUE(s.open(kSection, true));
    s.writeInt("Top", 30);
    EXPECT_TRUE(s.close());
    EXPECT_EQ(rawInt(HKEY_LOCAL_MACHINE, path, "Top"), 30u);
    EXPECT_EQ(rawInt(HKEY_CURRENT_USER, path, "Top"), 30u);
    ASSERT_TRUE(s.open(kSection, false));
    EXPECT_EQ(s.readInt("Top"), 30);
    s.close();
    RegDeleteTreeA(HKEY_CURRENT_USER, maker.c_str());
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, maker.c_str());
}

}  // namespace
}  // namespace quillet
