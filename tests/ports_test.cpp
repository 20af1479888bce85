#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "protocol/Upload.h"
#include "serial/OpenedPort.h"
#include "serial/PortFolder.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"
#include "serial/SystemChannel.h"
#include "station/PortLine.h"
#include "support/Pty.h"
#include "support/RecordingHost.h"
#include "support/TempFile.h"

namespace quillet::serial {
namespace {

namespace fs = std::filesystem;
using Names = std::set<std::string>;

class PortListTest : public ::testing::Test {
  public:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        fs::create_directories(sys / "class/tty");
        fs::create_directories(sys / "bus/drivers");
        fs::create_directories(ports);
    }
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

    test::TempDir temp;
    fs::path root = temp.path();
    fs::path sys = root / "sys";
    fs::path ports = root / "ports";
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
    PublishedPort sim0(ports.string(), "sim0", live.path);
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
    // Links nobody keeps alive are gone; other files are left alone.
    for (const char* dead : {"gone", "dangling", "null", "file"})
        EXPECT_FALSE(fs::is_symlink(ports / dead)) << dead;
    EXPECT_TRUE(fs::exists(ports / "regular"));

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

// The port folder is trusted only when it is this user's and nobody else can
// write to it, and only live links to pseudo-terminals in it are followed. In
// every case below the device behind the link hears nothing: the port is not
// listed, its name does not lead to the link, and an upload on that name
// ends with code 100 before opening it, saying why where there is a reason.
struct FolderCase {
    const char* name;
    std::function<void(PortListTest&, const test::Pty&,
                       std::vector<std::unique_ptr<PublishedPort>>&)>
        arrange;
    std::string port;     // the name asked for
    std::string problem;  // what the folder check says ("" when the folder is fine)
    bool linkRemains;     // the link is left in place (it may be alive)
    std::string leadsTo;  // what devicePath() gives
};

void PrintTo(const FolderCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr uid_t kNobody = 65534;

const FolderCase kFolderCases[] = {
    {"folder owned by another user",
     [](PortListTest& t, const test::Pty& pty, auto& keep) {
         keep.push_back(std::make_unique<PublishedPort>(t.ports.string(), "ttyQ7", pty.path));
         if (::chown(t.ports.c_str(), kNobody, kNobody) != 0) GTEST_SKIP() << "chown not permitted";
     },
     "ttyQ7", "belongs to user nobody (65534), not to you", true, "/dev/ttyQ7"},
    {"world-writable folder",
     [](PortListTest& t, const test::Pty& pty, auto& keep) {
         keep.push_back(std::make_unique<PublishedPort>(t.ports.string(), "ttyQ7", pty.path));
         fs::permissions(t.ports, fs::perms::all);
     },
     "ttyQ7", "others can write to it (mode 0777)", true, "/dev/ttyQ7"},
    {"group-writable folder",
     [](PortListTest& t, const test::Pty& pty, auto& keep) {
         keep.push_back(std::make_unique<PublishedPort>(t.ports.string(), "ttyQ7", pty.path));
         fs::permissions(t.ports, fs::perms::owner_all | fs::perms::group_all);
     },
     "ttyQ7", "others can write to it (mode 0770)", true, "/dev/ttyQ7"},
    {"folder on a path others can write to",
     [](PortListTest& t, const test::Pty& pty, auto& keep) {
         keep.push_back(std::make_unique<PublishedPort>(t.ports.string(), "ttyQ7", pty.path));
         fs::permissions(t.root, fs::perms::all);
     },
     "ttyQ7", "others can write to", true, "/dev/ttyQ7"},
    {"live link to a device that is no pseudo-terminal",
     [](PortListTest& t, const test::Pty&, auto& keep) {
         keep.push_back(std::make_unique<PublishedPort>(t.ports.string(), "ttyQ7", "/dev/zero"));
     },
     "ttyQ7", "", true, "/dev/ttyQ7"},
    {"dead simulator's link to a reused pseudo-terminal number",
     [](PortListTest& t, const test::Pty& pty, auto&) {
         // What a simulator killed outright leaves: its link, and its lock
         // file that nobody holds any more.
         std::ofstream(portLockPath(t.ports.string(), "ttyQ7"));
         fs::create_symlink(pty.path, t.ports / "ttyQ7");
     },
     "ttyQ7", "", false, "/dev/ttyQ7"},
    {"dangling link named like a /dev device",
     [](PortListTest& t, const test::Pty&, auto&) {
         fs::create_symlink(t.root / "missing", t.ports / "null");
     },
     "null", "", false, "/dev/null"},
    {"live link named like a /dev device",
     [](PortListTest& t, const test::Pty& pty, auto& keep) {
         keep.push_back(std::make_unique<PublishedPort>(t.ports.string(), "null", pty.path));
     },
     "null", "", true, "/dev/null"},
};

class PortFolderCases : public PortListTest, public testing::WithParamInterface<FolderCase> {
  protected:
    void SetUp() override {
        PortListTest::SetUp();
        fs::permissions(ports, fs::perms::owner_all);
        ::setenv("QUILLET_PORT_DIR", ports.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("QUILLET_PORT_DIR");
        fs::permissions(root, fs::perms::owner_all);
        PortListTest::TearDown();
    }
};

TEST_P(PortFolderCases, NothingBehindTheLinkIsListedOrOpened) {
    const FolderCase& c = GetParam();
    test::Pty pty;
    ASSERT_FALSE(pty.path.empty());
    std::vector<std::unique_ptr<PublishedPort>> keep;
    c.arrange(*this, pty, keep);
    if (IsSkipped()) return;

    const FolderCheck check = checkPortFolder(ports.string());
    EXPECT_EQ(check.usable, c.problem.empty());
    if (!c.problem.empty()) {
        EXPECT_EQ(check.problem.rfind("Port folder " + ports.string() + " is not used: ", 0), 0u)
            << check.problem;
        EXPECT_NE(check.problem.find(c.problem), std::string::npos) << check.problem;
        EXPECT_EQ(portFolderProblem(), check.problem);
        // The simulator does not publish there either, and says why.
        try {
            PublishedPort refused(ports.string(), "ttyQ8", pty.path);
            ADD_FAILURE() << "published into an untrusted folder";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), check.problem);
        }
    }

    EXPECT_TRUE(list().empty());
    EXPECT_EQ(devicePath(c.port), c.leadsTo);
    EXPECT_EQ(fs::is_symlink(ports / c.port), c.linkRemains);

    test::RecordingHost host;
    SystemChannel port;
    protocol::Upload upload(port, host);
    const auto result = upload.run(station::lineFor(c.port, 921600));
    EXPECT_EQ(result.error, protocol::kPortOpenFailed);
    std::vector<std::string> lines;
    if (!c.problem.empty()) lines.push_back(check.problem);
    lines.push_back("Error:100");
    EXPECT_EQ(host.lines, lines);
    EXPECT_TRUE(pty.drain().empty());
}

INSTANTIATE_TEST_SUITE_P(Folder, PortFolderCases, testing::ValuesIn(kFolderCases),
                         [](const testing::TestParamInfo<FolderCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                             return name;
                         });

// A live link in a sound folder leads to its pseudo-terminal, and the name
// stays its publisher's: a second publisher is refused while the first
// lives, and takes the name over once it has gone.
TEST_F(PortListTest, LivePublisherKeepsItsNameUntilItGoes) {
    fs::permissions(ports, fs::perms::owner_all);
    test::Pty first, second;
    auto published = std::make_unique<PublishedPort>(ports.string(), "ttyQ5", first.path);
    EXPECT_EQ(list(), std::vector<std::string>{"ttyQ5"});
    EXPECT_EQ(livePortLink(ports.string(), "ttyQ5"), (ports / "ttyQ5").string());
    try {
        PublishedPort taken(ports.string(), "ttyQ5", second.path);
        ADD_FAILURE() << "a live name was taken over";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("already published"), std::string::npos) << e.what();
    }
    EXPECT_EQ(fs::read_symlink(ports / "ttyQ5"), first.path);

    published.reset();
    EXPECT_FALSE(fs::is_symlink(ports / "ttyQ5"));
    EXPECT_TRUE(list().empty());
    PublishedPort next(ports.string(), "ttyQ5", second.path);
    EXPECT_EQ(fs::read_symlink(ports / "ttyQ5"), second.path);
    EXPECT_EQ(list(), std::vector<std::string>{"ttyQ5"});
}

// Made by the simulator or the monitor: 0700, parents included.
TEST_F(PortListTest, PreparedFolderIsPrivate) {
    const fs::path folder = root / "run" / "quillet" / "ports";
    const FolderCheck check = preparePortFolder(folder.string());
    EXPECT_TRUE(check.usable) << check.problem;
    for (const fs::path& p : {root / "run", root / "run" / "quillet", folder})
        EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
}

}  // namespace
}  // namespace quillet::serial

namespace quillet::serial {
namespace {

// What another user may change is never trusted: a folder of theirs on the
// way a link of the port folder's path leads, and their pseudo-terminal
// behind a live link.
TEST_F(PortListTest, WhatAnotherUserCouldSwapIsNeverUsed) {
    if (::geteuid() != 0) GTEST_SKIP() << "files of another user need root to be made";
    constexpr uid_t kOther = 65534;
    // root/mine -> root/theirs/sub, and the ports folder below it: every
    // folder is sound but root/theirs, which its owner could rename away.
    const fs::path theirs = root / "theirs";
    fs::create_directories(theirs / "sub" / "ports");
    fs::permissions(theirs / "sub" / "ports", fs::perms::owner_all);
    ASSERT_EQ(::chown(theirs.c_str(), kOther, kOther), 0);
    fs::create_directory_symlink(theirs / "sub", root / "mine");
    const FolderCheck check = checkPortFolder((root / "mine" / "ports").string());
    EXPECT_FALSE(check.usable);
    EXPECT_NE(check.problem.find(theirs.string() + " on its path belongs to user"),
              std::string::npos)
        << check.problem;

    // A live link in a sound folder to a pseudo-terminal of another user.
    fs::permissions(ports, fs::perms::owner_all);
    test::Pty stranger;
    ASSERT_EQ(::fchown(stranger.slave, kOther, kOther), 0);
    PublishedPort published(ports.string(), "ttyQ7", stranger.path);
    ::setenv("QUILLET_PORT_DIR", ports.c_str(), 1);
    const std::string path = devicePath("ttyQ7");
    SystemChannel port;
    const OpenResult opened = port.createcom(path, 921600, kNoParity, 8, kOneStopBit);
    EXPECT_FALSE(opened);
    ::unsetenv("QUILLET_PORT_DIR");
    EXPECT_EQ(path, (ports / "ttyQ7").string());
    EXPECT_NE(opened.text.find("belongs to user 65534, not to you"), std::string::npos)
        << opened.text;
}

}  // namespace
}  // namespace quillet::serial

namespace quillet::serial {
namespace {

// A published port is used only as it was checked: the device open must be
// the one its live link leads to.
TEST_F(PortListTest, APublishedPortIsUsedOnlyAsChecked) {
    fs::permissions(ports, fs::perms::owner_all);
    test::Pty published, other;
    PublishedPort port(ports.string(), "ttyQ8", published.path);
    ::setenv("QUILLET_PORT_DIR", ports.c_str(), 1);
    const std::string link = devicePath("ttyQ8");
    const int right = ::open(published.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    const int swapped = ::open(other.path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_EQ(openedPortProblem(right, link), "");
    EXPECT_NE(openedPortProblem(swapped, link).find("changed"), std::string::npos);
    ::unsetenv("QUILLET_PORT_DIR");
    ::close(right);
    ::close(swapped);
}

}  // namespace
}  // namespace quillet::serial
