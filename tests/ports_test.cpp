#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "serial/PortList.h"
#include "support/Pty.h"

namespace quillet::serial {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

class PortListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quillet-ports-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        sys = root / "sys";
        ports = root / "ports";
        fs::create_directories(sys / "class/tty");
        fs::create_directories(sys / "bus/drivers");
        fs::create_directories(ports);
    }
    void TearDown() override { fs::remove_all(root); }

    // A /sys/class/tty entry; `driver` empty: no driver link; `type` empty: no type file.
    void addTty(const std::string& name, bool hasDevice, const std::string& driver = {},
                const std::string& type = {}) {
        const fs::path dir = sys / "class/tty" / name;
        fs::create_directories(dir);
        if (!type.empty()) std::ofstream(dir / "type") << type << "\n";
        if (!hasDevice) return;
        fs::create_directories(dir / "device");
        if (driver.empty()) return;
        fs::create_directories(sys / "bus/drivers" / driver);
        fs::create_directory_symlink(sys / "bus/drivers" / driver, dir / "device/driver");
    }

    std::vector<std::string> list() const { return listPorts(sys.string(), ports.string()); }

    fs::path root, sys, ports;
};

TEST_F(PortListTest, ListsHardwarePortsThenLivePublishedPtys) {
    addTty("ttyUSB0", true, "ftdi_sio");
    addTty("ttyACM0", true);                   // device without a bound driver
    addTty("ttyS0", true, "serial8250", "0");  // placeholder: no UART behind it
    addTty("ttyS1", true, "serial8250", "4");  // a real 16550A
    addTty("ttyS2", true, "serial8250");       // type unknown: left out
    addTty("tty0", false);                     // virtual console
    addTty("ttyprintk", false, {}, "0");

    test::Pty live;
    ASSERT_FALSE(live.path.empty());
    std::ofstream(root / "plain") << "x";
    fs::create_symlink(live.path, ports / "sim0");
    fs::create_symlink("/dev/pts/2147483647", ports / "gone");  // pty that does not exist
    fs::create_symlink(root / "missing", ports / "dangling");
    fs::create_symlink("/dev/null", ports / "null");  // a device, not a pty
    fs::create_symlink(root / "plain", ports / "file");
    std::ofstream(ports / "regular") << "x";

    const auto got = list();
    const Names hardware = {"ttyUSB0", "ttyACM0", "ttyS1"};
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(Names(got.begin(), got.begin() + 3), hardware);
    EXPECT_EQ(got.back(), "sim0");

    // Directory order, not sorted: the same order a plain directory walk gives.
    std::vector<std::string> walk;
    for (const auto& e : fs::directory_iterator(sys / "class/tty"))
        if (hardware.count(e.path().filename().string())) walk.push_back(e.path().filename());
    EXPECT_TRUE(std::equal(walk.begin(), walk.end(), got.begin()));
}

// Which hardware ttys are listed, on the sysfs layouts of old kernels (8250
// ports bound to "serial8250") and of current ones (bound to the serial-base
// "port" driver), and the active console left out whatever it is.
TEST_F(PortListTest, ListsRealUartsButNotTheConsoleOnOldAndNewKernels) {
    struct Case {
        const char* name;
        const char* driver;
        const char* type;
        bool listed;
    };
    const Case cases[] = {
        {"ttyS1", "serial8250", "4", true},   {"ttyS2", "serial8250", "0", false},
        {"ttyS3", "port", "4", true},         {"ttyS4", "port", "0", false},
        {"ttyS5", "port", "junk", false},     {"ttyAMA0", "uart-pl011", "0", false},
        {"ttyAMA1", "uart-pl011", "7", true}, {"ttyUSB0", "ftdi_sio", "", true},
        {"ttyS0", "port", "4", false},     // the console, below
        {"ttyUSB1", "cp210x", "", false},  // also a console
    };
    for (const Case& c : cases) addTty(c.name, true, c.driver, c.type);
    fs::create_directories(sys / "class/tty/console");
    std::ofstream(sys / "class/tty/console/active") << "tty0 ttyS0 ttyUSB1\n";

    const auto got = list();
    const Names listed(got.begin(), got.end());
    EXPECT_EQ(listed.size(), got.size());
    for (const Case& c : cases) EXPECT_EQ(listed.count(c.name), c.listed ? 1u : 0u) << c.name;
}

TEST_F(PortListTest, MissingFoldersGiveAnEmptyList) {
    EXPECT_TRUE(listPorts((root / "nosys").string(), (root / "noports").string()).empty());
}

}  // namespace
}  // namespace quillet::serial
