#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/store/FileSettingsStore.h"

namespace quillet::store {
namespace {

namespace fs = std::filesystem;

const std::string kCaption = "Quillet v0.1 by www.example.org";

class StoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quillet-store-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        file = root / "cfg/quillet/settings.ini";
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root);
    }
    std::string text() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void put(const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    fs::path root, file;
};

TEST_F(StoreTest, StringsAndIntsRoundTrip) {
    const std::vector<std::string> texts = {
        "",           "COM3",           "  padded  ",
        "a=b;c#d[e]", "back\\slash\\n", "line\nbreak\r\n",
        "\t\x01\x7F", "\xC3\xA9\xFF",   std::string("nul\0byte", 8),
    };
    const std::vector<int32_t> ints = {0, 1, -1, 3, INT32_MIN, INT32_MAX};
    {
        FileSettingsStore store(file.string());
        ASSERT_TRUE(store.open(kCaption, true));
        for (size_t i = 0; i < texts.size(); ++i) store.writeString("s" + texts[i], texts[i]);
        for (size_t i = 0; i < ints.size(); ++i) store.writeInt("i" + std::to_string(i), ints[i]);
        ASSERT_TRUE(store.close());
    }
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, false));
    for (const auto& t : texts) EXPECT_EQ(store.readString("s" + t), t) << "text " << t;
    for (size_t i = 0; i < ints.size(); ++i)
        EXPECT_EQ(store.readInt("i" + std::to_string(i)), ints[i]);
    EXPECT_EQ(store.readString("absent"), std::nullopt);
    EXPECT_TRUE(store.close());
}

TEST_F(StoreTest, WrongTypeOrUnreadableValueReadsAsAbsent) {
    put("[" + kCaption +
        "]\n"
        "Text=s:COM3\n"
        "Number=i:3\n"
        "Untyped=COM3\n"
        "Trailing=i:12x\n"
        "Huge=i:2147483648\n"
        "Empty=i:\n"
        "Plus=i:+4\n"
        "BadEscape=s:a\\qb\n"
        "ShortHex=s:\\x4\n"
        "Other=x:1\n");
    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, false));
    EXPECT_EQ(store.readInt("Text"), std::nullopt);
    EXPECT_EQ(store.readString("Number"), std::nullopt);
    for (const char* name :
         {"Untyped", "Trailing", "Huge", "Empty", "Plus", "BadEscape", "ShortHex", "Other"}) {
        EXPECT_EQ(store.readInt(name), std::nullopt) << name;
        EXPECT_EQ(store.readString(name), std::nullopt) << name;
    }
    EXPECT_EQ(store.readString("Text"), "COM3");
    EXPECT_EQ(store.readInt("Number"), 3);
}

TEST_F(StoreTest, SectionsStayApartAndOthersUntouched) {
    const std::string other =
        "; kept as written\n[Other window]\nCom port=s:COM9\nodd line\r\nBaudrate=i:0\n\n";
    put(other);
    const std::string second = "Quillet v0.2 [test] = x";
    for (const auto& [section, port] : {std::pair{kCaption, "COM3"}, std::pair{second, "COM4"}}) {
        FileSettingsStore store(file.string());
        ASSERT_TRUE(store.open(section, true));
        store.writeString("Com port", port);
        store.writeInt("Baudrate", 1);
        store.writeInt("Baudrate", 2);  // rewritten, not added
        ASSERT_TRUE(store.close());
    }
    EXPECT_EQ(text().substr(0, other.size()), other);

    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, false));
    EXPECT_EQ(store.readString("Com port"), "COM3");
    EXPECT_EQ(store.readInt("Baudrate"), 2);
    ASSERT_TRUE(store.close());
    ASSERT_TRUE(store.open(second, false));
    EXPECT_EQ(store.readString("Com port"), "COM4");
    ASSERT_TRUE(store.close());
    ASSERT_TRUE(store.open("Other window", false));
    EXPECT_EQ(store.readString("Com port"), "COM9");
    EXPECT_EQ(store.readInt("Baudrate"), 0);

    size_t count = 0;
    for (size_t at = 0; (at = text().find("Baudrate=", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 3u);
}

TEST_F(StoreTest, OpenWithoutCreateNeedsFileAndSection) {
    FileSettingsStore store(file.string());
    EXPECT_FALSE(store.open(kCaption, false));
    EXPECT_FALSE(fs::exists(file.parent_path()));
    put("[Other window]\nTop=i:5\n");
    EXPECT_FALSE(store.open(kCaption, false));
    EXPECT_FALSE(store.close());
    EXPECT_EQ(text(), "[Other window]\nTop=i:5\n");
}

TEST_F(StoreTest, CommitReplacesTheFileAndLeavesNoTemporary) {
    put("[" + kCaption + "]\nTop=i:5\n");
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, true));
    store.writeInt("Top", 7);
    ASSERT_TRUE(store.close());
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
    EXPECT_EQ(text(), "[" + kCaption + "]\nTop=i:7\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreTest, UnwritableFolderMakesCloseFail) {
    fs::path path;
    if (geteuid() == 0) {
        path = "/proc/self/settings.ini";  // even root cannot make files here
    } else {
        put("[" + kCaption + "]\nTop=i:5\n");
        fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        path = file;
    }
    FileSettingsStore store(path.string());
    ASSERT_TRUE(store.open(kCaption, true));
    store.writeInt("Top", 9);
    bool ok = true;
    EXPECT_NO_THROW(ok = store.close());
    EXPECT_FALSE(ok);
    if (geteuid() != 0) {
        EXPECT_EQ(text(), "[" + kCaption + "]\nTop=i:5\n");
    }
}

TEST(SettingsPath, FollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(defaultSettingsPath(), "/x/cfg/quillet/settings.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(defaultSettingsPath(), "/home/u/.config/quillet/settings.ini");
    oldXdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace quillet::store
