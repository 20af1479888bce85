#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "serial/RegMonitorThread.h"
#include "support/TempFile.h"

namespace quillet::serial {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// Counts handler calls; a test waits for a count with a generous limit.
struct Calls {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;
    milliseconds delay{0};  // how long each call takes
    std::atomic<int> entered{0};

    void operator()() {
        ++entered;
        std::this_thread::sleep_for(delay);
        std::lock_guard lock(mutex);
        ++count;
        changed.notify_all();
    }
    bool waitFor(int atLeast, milliseconds limit = seconds(20)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, limit, [&] { return count >= atLeast; });
    }
    int now() {
        std::lock_guard lock(mutex);
        return count;
    }
    // The count once `quiet` has passed: the time in which a call that must
    // not come would have come. Never a wait for a call: that is waitFor().
    int after(milliseconds quiet) {
        std::this_thread::sleep_for(quiet);
        return now();
    }
};

class MonitorTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_FALSE(temp.path().empty()); }

    TRegMonitorThread::Handler handler() {
        return [this] { calls(); };
    }

    test::TempDir temp;
    fs::path dir = temp.path();
    Calls calls;
};

TEST_F(MonitorTest, AddingAndRemovingALinkFiresTheHandler) {
    TRegMonitorThread monitor(handler(), {dir.string()});
    monitor.Start();
    fs::create_symlink("/dev/pts/0", dir / "sim0");
    ASSERT_TRUE(calls.waitFor(1));
    const int afterAdd = calls.now();
    fs::remove(dir / "sim0");
    EXPECT_TRUE(calls.waitFor(afterAdd + 1));
}

TEST_F(MonitorTest, BurstIsCoalescedWhileTheHandlerRuns) {
    calls.delay = milliseconds(200);
    TRegMonitorThread monitor(handler(), {dir.string()});
    monitor.Start();
    for (int i = 0; i < 50; ++i) fs::create_symlink("/dev/pts/0", dir / ("p" + std::to_string(i)));
    ASSERT_TRUE(calls.waitFor(1));
    EXPECT_LT(calls.after(milliseconds(700)), 10);  // one call per drained batch, not per change
}

TEST_F(MonitorTest, NothingFiresAfterStop) {
    calls.delay = milliseconds(300);
    TRegMonitorThread monitor(handler(), {dir.string()});
    monitor.Start();
    fs::create_symlink("/dev/pts/0", dir / "a");
    const auto limit = steady_clock::now() + seconds(3);
    while (calls.entered == 0 && steady_clock::now() < limit)
        std::this_thread::sleep_for(milliseconds(5));
    ASSERT_EQ(calls.entered, 1);
    monitor.Stop();  // while the handler runs
    const int atStop = calls.now();
    EXPECT_EQ(atStop, 1);  // Stop waited for the running call to finish
    fs::create_symlink("/dev/pts/0", dir / "b");
    EXPECT_EQ(calls.after(milliseconds(400)), atStop);
    monitor.Stop();  // a second Stop is harmless
}

TEST_F(MonitorTest, StopReturnsPromptlyWhileIdle) {
    TRegMonitorThread monitor(handler(), {dir.string()});
    monitor.Start();
    std::this_thread::sleep_for(milliseconds(50));
    const auto t = steady_clock::now();
    monitor.Stop();
    EXPECT_LT(steady_clock::now() - t, milliseconds(500));
    EXPECT_EQ(calls.now(), 0);
}

TEST_F(MonitorTest, UnwatchableFoldersEndTheMonitorQuietly) {
    const fs::path missing = dir / "missing";
    TRegMonitorThread monitor(handler(), {missing.string(), (dir / "also-missing").string()});
    EXPECT_NO_THROW(monitor.Start());
    EXPECT_FALSE(fs::exists(missing));  // given folders are watched, never made
    const auto t = steady_clock::now();
    monitor.Stop();
    EXPECT_LT(steady_clock::now() - t, milliseconds(500));
    EXPECT_EQ(calls.now(), 0);
}

TEST_F(MonitorTest, DefaultWatchMakesAndWatchesThePortFolder) {
    const fs::path ports = dir / "run/quillet/ports";
    const char* old = std::getenv("QUILLET_PORT_DIR");
    const std::string saved = old ? old : "";
    setenv("QUILLET_PORT_DIR", ports.c_str(), 1);
    {
        TRegMonitorThread monitor(handler());
        monitor.Start();
        ASSERT_TRUE(fs::is_directory(ports));
        EXPECT_EQ(fs::status(ports).permissions() & fs::perms::all, fs::perms::owner_all);
        fs::create_symlink("/dev/pts/0", ports / "sim0");
        EXPECT_TRUE(calls.waitFor(1));
    }  // the destructor stops the monitor
    old ? setenv("QUILLET_PORT_DIR", saved.c_str(), 1) : unsetenv("QUILLET_PORT_DIR");
}

// A publisher that ends without tidying up (killed) lets go of the lock file
// beside its link; that is a change, so the list drops the dead link at once.
TEST_F(MonitorTest, PublisherThatEndsWithoutTidyingUpIsNoticed) {
    const int lock = ::open((dir / ".sim0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    fs::create_symlink("/dev/pts/0", dir / "sim0");
    TRegMonitorThread monitor(handler(), {dir.string()});
    monitor.Start();
    ::close(lock);  // what the system does for a process that is killed
    EXPECT_TRUE(calls.waitFor(1));
}

// The default port folder is watched only when it can be trusted; one that
// others can write to is neither watched nor changed.
TEST_F(MonitorTest, UntrustedPortFolderIsLeftAlone) {
    const fs::path ports = dir / "ports";
    fs::create_directory(ports);
    fs::permissions(ports, fs::perms::all);
    const char* old = std::getenv("QUILLET_PORT_DIR");
    const std::string saved = old ? old : "";
    setenv("QUILLET_PORT_DIR", ports.c_str(), 1);
    {
        TRegMonitorThread monitor(handler());
        monitor.Start();
        EXPECT_EQ(fs::status(ports).permissions() & fs::perms::all, fs::perms::all);
        fs::create_symlink("/dev/pts/0", ports / "sim0");
        EXPECT_FALSE(calls.waitFor(1, milliseconds(500)));
    }
    old ? setenv("QUILLET_PORT_DIR", saved.c_str(), 1) : unsetenv("QUILLET_PORT_DIR");
}

}  // namespace
}  // namespace quillet::serial
