/*
 * Tests for FileSettingsStore, which keeps string and int settings in named sections of one
 * INI-style file. The store is opened on a section with or without leave to create it, then read
 * and written, and close reports whether the changes reached the disk. The tests cover values that
 * need escaping, untyped and earlier typed values, other sections surviving a write, and refusal
 * to open without the file or section. They also cover replacing the file without leaving a
 * temporary, failures on unwritable folders and read-only files, and defaultSettingsPath following
 * XDG_CONFIG_HOME and HOME.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/store/FileSettingsStore.h"
#include "support/TempFile.h"

namespace quillet::store {
namespace {

namespace fs = std::filesystem;

const std::string kCaption = "Quillet v0.1 by www.example.org";

class StoreTest : public ::testing::Test {
  protected:
    // An empty temp path would make root / "cfg/..." a relative path in the working folder.
    void SetUp() override { ASSERT_FALSE(temp.path().empty()); }
    // Gives the owner back full rights on the folder, which UnwritableFolderMakesCloseFail takes
    // away, so the temp folder can be removed; the error is ignored because most tests never
    // create the folder.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(file.parent_path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    // Reads the whole file in binary mode so CR and LF bytes compare exactly; a missing file gives
    // an empty string.
    std::string text() const {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Writes raw bytes past the store, so a test can start from a file in an exact layout.
    void put(const std::string& content) {
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
    }

    test::TempDir temp;
    fs::path root = temp.path();
    // Neither folder exists at first, so the first successful close has to create both.
    fs::path file = root / "cfg/quillet/settings.ini";
};

TEST_F(StoreTest, StringsAndIntsRoundTrip) {
    // Each text is also part of its own key ("s" plus the text), so separators, brackets,
    // backslashes, line breaks, control bytes and an embedded NUL must survive escaping in keys as
    // well as in values.
    const std::vector<std::string> texts = {
        "",
        "COM3",
        "  padded  ",
        "a=b;c#d[e]",
        "back\\slash\\n",
        "line\nbreak\r\n",
        "\t\x01\x7F",
        "\xC3\xA9 \xE2\x82\xAC",
        std::string("nul\0byte", 8),
        "@at",
        "100%",
        "semi;colon",
    };  // texts are UTF-8 (port names are file names, shown as UTF-8)
    // INT32_MIN and INT32_MAX check both ends of the 32-bit range.
    const std::vector<int32_t> ints = {0, 1, -1, 3, INT32_MIN, INT32_MAX};
    {
        FileSettingsStore store(file.string());
        ASSERT_TRUE(store.open(kCaption, true));
        for (size_t i = 0; i < texts.size(); ++i) store.writeString("s" + texts[i], texts[i]);
        for (size_t i = 0; i < ints.size(); ++i) store.writeInt("i" + std::to_string(i), ints[i]);
        ASSERT_TRUE(store.close());
    }
    // Folders the store creates get owner-only rights.
    EXPECT_EQ(fs::status(file.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, false));
    for (const auto& t : texts) EXPECT_EQ(store.readString("s" + t), t) << "text " << t;
    for (size_t i = 0; i < ints.size(); ++i)
        EXPECT_EQ(store.readInt("i" + std::to_string(i)), ints[i]);
    EXPECT_EQ(store.readString("absent"), std::nullopt);
    EXPECT_TRUE(store.close());
}

// The file carries no types: a number reads as text too, and a value that
// is not a whole 32-bit number in decimal reads as no number.
TEST_F(StoreTest, ValuesThatDoNotReadAsTheTypeAskedForGiveNothing) {
    put("[" + kCaption +
        "]\n"
        "Text=COM3\n"
        "Number=3\n"
        "Negative=-12\n"
        "Spaced=  5  \n"
        "Trailing=12x\n"
        "Huge=2147483648\n"
        "Empty=\n"
        "Plus=+4\n"
        "Hex=0x10\n"
        "Float=1.5\n"
        "List=1,2\n"
        "Bytes=@ByteArray(3)\n");
    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, false));
    EXPECT_EQ(store.readString("Text"), "COM3");
    EXPECT_EQ(store.readInt("Text"), std::nullopt);
    EXPECT_EQ(store.readString("Number"), "3");
    EXPECT_EQ(store.readInt("Number"), 3);
    EXPECT_EQ(store.readInt("Negative"), -12);
    // Spaces around the digits still give a number; a trailing letter ("12x") gives none.
    EXPECT_EQ(store.readInt("Spaced"), 5);
    for (const char* name :
         {"Trailing", "Huge", "Empty", "Plus", "Hex", "Float", "List", "Bytes", "Absent"})
        EXPECT_EQ(store.readInt(name), std::nullopt) << name;
    // A list form and an @ByteArray form do not read as plain text either.
    EXPECT_EQ(store.readString("List"), std::nullopt);
    EXPECT_EQ(store.readString("Bytes"), std::nullopt);
    EXPECT_EQ(store.readString("Absent"), std::nullopt);
}

// Settings files of earlier versions typed each value; they still read.
TEST_F(StoreTest, EarlierTypedValuesStillRead) {
    // Earlier values carry an "s:" or "i:" prefix; "i:x" has the int prefix but no number, so it
    // reads as nothing.
    put("[" + kCaption + "]\nCom port=s:ttyUSB0\nBaudrate=i:2\nTop=i:-7\nLeft=i:x\n");
    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, false));
    EXPECT_EQ(store.readString("Com port"), "ttyUSB0");
    EXPECT_EQ(store.readInt("Baudrate"), 2);
    EXPECT_EQ(store.readInt("Top"), -7);
    EXPECT_EQ(store.readInt("Left"), std::nullopt);
}

// Other sections keep their values (QSettings rewrites the file in its own
// layout: comments go).
TEST_F(StoreTest, SectionsStayApartAndOthersKeepTheirValues) {
    // The file starts with a comment, a CRLF line end and a blank line; only its section values
    // have to survive.
    put("; a comment\n[Other window]\nCom port=COM9\r\nBaudrate=0\n\n");
    // A section name with brackets, spaces and '=' must be escaped in its header to read back.
    const std::string second = "Quillet v0.2 [test] = x";
    // A new store each round means the second commit has to keep the first round's section.
    for (const auto& [section, port] : {std::pair{kCaption, "COM3"}, std::pair{second, "COM4"}}) {
        FileSettingsStore store(file.string());
        ASSERT_TRUE(store.open(section, true));
        store.writeString("Com port", port);
        store.writeInt("Baudrate", 1);
        store.writeInt("Baudrate", 2);  // rewritten, not added
        ASSERT_TRUE(store.close());
    }

    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, false));
    EXPECT_EQ(store.readString("Com port"), "COM3");
    EXPECT_EQ(store.readInt("Baudrate"), 2);
    ASSERT_TRUE(store.close());
    // After close, the same store can open another section.
    ASSERT_TRUE(store.open(second, false));
    EXPECT_EQ(store.readString("Com port"), "COM4");
    ASSERT_TRUE(store.close());
    ASSERT_TRUE(store.open("Other window", false));
    EXPECT_EQ(store.readString("Com port"), "COM9");
    EXPECT_EQ(store.readInt("Baudrate"), 0);

    // One Baudrate line per section: the second write in each round replaced the first.
    size_t count = 0;
    for (size_t at = 0; (at = text().find("Baudrate=", at)) != std::string::npos; ++at) ++count;
    EXPECT_EQ(count, 3u);
}

TEST_F(StoreTest, OpenWithoutCreateNeedsFileAndSection) {
    FileSettingsStore store(file.string());
    // Without create, a missing file fails and not even the folder is made.
    EXPECT_FALSE(store.open(kCaption, false));
    EXPECT_FALSE(fs::exists(file.parent_path()));
    put("[Other window]\nTop=5\n");
    EXPECT_FALSE(store.open(kCaption, false));
    // Close after a failed open reports failure and leaves the file untouched.
    EXPECT_FALSE(store.close());
    EXPECT_EQ(text(), "[Other window]\nTop=5\n");

    // A file that does not parse whole is read as far as it goes, never replaced.
    const std::string odd = "[" + kCaption + "]\nTop=5\nodd line\nLeft=6\n";
    put(odd);
    // Opening with create succeeds, and the keys after the unparsed line still read.
    EXPECT_TRUE(store.open(kCaption, true));
    EXPECT_EQ(store.readInt("Top"), 5);
    EXPECT_EQ(store.readInt("Left"), 6);
    store.writeInt("Top", 9);
    // The write is dropped and close fails, since committing would lose the line that did not
    // parse.
    EXPECT_FALSE(store.close());
    EXPECT_EQ(text(), odd);
}

TEST_F(StoreTest, CommitReplacesTheFileAndLeavesNoTemporary) {
    put("[" + kCaption + "]\nTop=5\n");
    // The mode set here must carry over to the file that replaces it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, true));
    store.writeInt("Top", 7);
    ASSERT_TRUE(store.close());
    std::vector<std::string> names;
    // A temporary written beside the file must be gone after commit.
    for (const auto& e : fs::directory_iterator(file.parent_path()))
        names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
    // Spaces in the section name are written as %20, and the file is rewritten in the store's own
    // layout.
    EXPECT_EQ(text(), "[Quillet%20v0.1%20by%20www.example.org]\nTop=7\n");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(StoreTest, UnwritableFolderMakesCloseFail) {
    fs::path path;
    // Root ignores permission bits, so for root a path where no file can be created is used
    // instead.
    if (geteuid() == 0) {
        path = "/proc/self/settings.ini";  // even root cannot make files here
    } else {
        put("[" + kCaption + "]\nTop=5\n");
        // Read and search only: the file can be read, but no new file can be made beside it.
        fs::permissions(file.parent_path(), fs::perms::owner_read | fs::perms::owner_exec);
        path = file;
    }
    FileSettingsStore store(path.string());
    ASSERT_TRUE(store.open(kCaption, true));
    store.writeInt("Top", 9);
    bool ok = true;
    // Failure has to come back as false from close, not as an exception.
    EXPECT_NO_THROW(ok = store.close());
    EXPECT_FALSE(ok);
    // The original file is only checked on the non-root path.
    if (geteuid() != 0) {
        EXPECT_EQ(text(), "[" + kCaption + "]\nTop=5\n");
    }
}

// A settings file without write permission is left as it is (content, inode,
// mode), also for root, which could write it, and though its folder is
// writable; reading it still works.
TEST_F(StoreTest, ReadOnlyFileIsLeftAlone) {
    const std::string content = "[" + kCaption + "]\nTop=5\n";
    put(content);
    // Owner, group and others may read the file, but nobody may write it.
    fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);

    FileSettingsStore store(file.string());
    ASSERT_TRUE(store.open(kCaption, true));
    EXPECT_EQ(store.readInt("Top"), 5);
    store.writeInt("Top", 9);
    EXPECT_FALSE(store.close());

    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // An unchanged inode shows the file was not replaced by a rename.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(text(), content);
    // The folder still holds only the settings file, so no temporary was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()),
              1);
}

TEST(SettingsPath, FollowsXdgConfigHome) {
    const char* oldXdg = std::getenv("XDG_CONFIG_HOME");
    const char* oldHome = std::getenv("HOME");
    // The values are copied because the pointers from getenv may not stay valid once setenv
    // changes the variables.
    const std::string savedXdg = oldXdg ? oldXdg : "", savedHome = oldHome ? oldHome : "";
    setenv("XDG_CONFIG_HOME", "/x/cfg", 1);
    EXPECT_EQ(defaultSettingsPath(), "/x/cfg/quillet/settings.ini");
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(defaultSettingsPath(), "/home/u/.config/quillet/settings.ini");
    // Variables that were unset at the start are unset again, so later tests see the same
    // environment.
    oldXdg ? setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1) : unsetenv("XDG_CONFIG_HOME");
    oldHome ? setenv("HOME", savedHome.c_str(), 1) : unsetenv("HOME");
}

}  // namespace
}  // namespace quillet::store
