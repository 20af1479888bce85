// Port safety with the real programs, as a user meets it: quillet-devsim
// killed outright leaves its link behind, and a port that another program of
// this user holds open is refused with that program's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/Image.h"
#include "support/Pty.h"
#include "support/TempFile.h"

extern char** environ;

namespace quillet {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string readText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program with stdout and stderr in files; killed at the end if still running.
class Program {
  public:
    Program(std::vector<std::string> args, const std::string& stdinPath = "/dev/null") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDWR | O_NOCTTY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out_.path().c_str(), O_WRONLY | O_TRUNC, 0);
        posix_spawn_file_actions_addopen(&actions, 2, err_.path().c_str(), O_WRONLY | O_TRUNC, 0);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Program() { kill(SIGKILL); }
    void kill(int sig) {
        if (pid <= 0 || status >= 0) return;
        ::kill(pid, sig);
        wait(30s);
    }
    int wait(std::chrono::milliseconds limit = 60s) {
        const auto until = Clock::now() + limit;
        while (status < 0 && Clock::now() < until) {
            int st = 0;
            if (::waitpid(pid, &st, WNOHANG) == pid)
                status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            else
                std::this_thread::sleep_for(10ms);
        }
        return status;
    }
    std::string out() const { return readText(out_.path()); }
    std::string err() const { return readText(err_.path()); }

    pid_t pid = -1;
    int status = -1;

  private:
    test::TempFile out_{{}, ".out"};
    test::TempFile err_{{}, ".err"};
};

bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
    const auto until = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() >= until) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class PortSafety : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(temp.path().empty());
        ::setenv("QUILLET_PORT_DIR", folder.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("QUILLET_PORT_DIR"); }
    // Whether quillet-cli --list-ports lists the port (a row of its own, the
    // name first; system ports come first).
    bool isListed(const std::string& port) {
        Program list({QUILLET_CLI, "--list-ports"});
        EXPECT_EQ(list.wait(), 0) << list.err();
        return ("\n" + list.out()).find("\n" + port + " ") != std::string::npos;
    }
    test::TempDir temp;
    fs::path folder = temp.path();
};

// The simulator killed outright leaves its link; once the system gives its
// pseudo-terminal number to another program, that link leads to a stranger's
// terminal. It is not listed, not opened, and removed.
TEST_F(PortSafety, KilledSimulatorsPortIsNeitherListedNorOpened) {
    Program devsim({QUILLET_DEVSIM, "--publish", "ttySIMK"});
    ASSERT_GT(devsim.pid, 0);
    ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(folder / "ttySIMK"); }));
    const fs::path target = fs::read_symlink(folder / "ttySIMK");
    EXPECT_TRUE(isListed("ttySIMK"));

    devsim.kill(SIGKILL);
    ASSERT_TRUE(fs::is_symlink(folder / "ttySIMK"));  // left behind
    // Another program's terminal, likely under the same number.
    test::Pty stranger;
    ASSERT_FALSE(stranger.path.empty());
    std::cout << "[killed simulator] its terminal " << target << ", the stranger's "
              << stranger.path << "\n";

    EXPECT_FALSE(isListed("ttySIMK"));
    EXPECT_FALSE(fs::is_symlink(folder / "ttySIMK"));
    fs::create_symlink(target, folder / "ttySIMK");  // left behind once more
    test::TempFile image(sim::makeAppImage(1000));
    Program upload({QUILLET_CLI, "--port", "ttySIMK", "--file", image.path()});
    EXPECT_NE(upload.wait(), 0);
    EXPECT_EQ(upload.out(), "Error:100\n");
    EXPECT_NE(upload.err().find("There is no port ttySIMK"), std::string::npos) << upload.err();
    EXPECT_TRUE(stranger.drain().empty());
}

// A terminal program of the same user that opened the port first, without a
// lock or exclusive mode, would read the device's bytes beside the upload:
// the upload is refused, naming it.
TEST_F(PortSafety, PortHeldOpenByAnotherProgramIsRefusedNamingIt) {
    Program devsim({QUILLET_DEVSIM, "--publish", "ttySIMH"});
    ASSERT_TRUE(waitUntil([&] { return fs::is_symlink(folder / "ttySIMH"); }));
    const std::string terminal = fs::read_symlink(folder / "ttySIMH");
    Program holder({"sleep", "60"}, terminal);
    ASSERT_GT(holder.pid, 0);
    ASSERT_TRUE(waitUntil([&] {
        std::error_code ec;
        return fs::read_symlink("/proc/" + std::to_string(holder.pid) + "/fd/0", ec) == terminal;
    }));

    test::TempFile image(sim::makeAppImage(1000));
    Program upload({QUILLET_CLI, "--port", "ttySIMH", "--file", image.path()});
    EXPECT_NE(upload.wait(), 0);
    EXPECT_EQ(upload.out(), "Error:100\n");
    EXPECT_NE(
        upload.err().find("ttySIMH is in use by sleep (PID " + std::to_string(holder.pid) + ")"),
        std::string::npos)
        << upload.err();
}

// A folder others can write to is not used: the simulator does not publish
// there and says why, and the port list says why it leaves the folder out.
TEST_F(PortSafety, UntrustedFolderIsRefusedWithAReason) {
    fs::permissions(folder, fs::perms::all);
    const std::string reason =
        "Port folder " + folder.string() + " is not used: others can write to it (mode 0777).";
    Program devsim({QUILLET_DEVSIM, "--publish", "ttySIMU"});
    EXPECT_NE(devsim.wait(), 0);
    EXPECT_NE(devsim.err().find(reason), std::string::npos) << devsim.err();
    EXPECT_FALSE(fs::exists(folder / "ttySIMU"));

    Program list({QUILLET_CLI, "--list-ports"});
    EXPECT_EQ(list.wait(), 0);
    EXPECT_NE(list.err().find(reason), std::string::npos) << list.err();
}

}  // namespace
}  // namespace quillet
