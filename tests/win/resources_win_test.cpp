// What Explorer shows of the programs: each has a version record, the icon
// and a manifest. The programs are named by QUILLET_WIN_PROGRAMS (paths
// separated by ';'); without it the test is skipped.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Splits the variable at each ';' into paths, e.g. "a.exe;b.exe" gives two; a trailing ';' adds
// nothing, but ";;" between names yields an empty path, whose lookups then fail.
std::vector<std::string> programs() {
    std::vector<std::string> out;
    const char* list = std::getenv("QUILLET_WIN_PROGRAMS");
    std::string rest = list ? list : "";
    while (!rest.empty()) {
        const size_t end = rest.find(';');
        out.push_back(rest.substr(0, end));
        // Without a further ';' the last piece has been taken and an empty rest ends the loop.
        rest = end == std::string::npos ? "" : rest.substr(end + 1);
    }
    return out;
}

// A text field of the version record in the US English, code page 1252 block.
std::string versionText(const std::vector<char>& record, const char* name) {
    const std::string query = std::string("\\StringFileInfo\\040904E4\\") + name;
    char* text = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(record.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) ||
        !text)
        return "<missing>";
    // The reported length counts the terminating null, so one character is dropped; a zero length
    // gives an empty string.
    return std::string(text, length > 0 ? length - 1 : 0);
}

TEST(Programs, CarryVersionRecordIconAndManifest) {
    const std::vector<std::string> paths = programs();
    if (paths.empty()) GTEST_SKIP() << "QUILLET_WIN_PROGRAMS not set";
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        DWORD ignored = 0;
        // A size of 0 means the file has no version record, so reading it would be pointless.
        const DWORD size = GetFileVersionInfoSizeA(path.c_str(), &ignored);
        ASSERT_GT(size, 0u) << "no version record";
        std::vector<char> record(size);
        ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, size, record.data()));
        EXPECT_EQ(versionText(record, "FileVersion"), "0.0.1.2");
        EXPECT_EQ(versionText(record, "ProductVersion"), "0.0.0.1");
        EXPECT_EQ(versionText(record, "ProductName"), "Quillet");
        EXPECT_EQ(versionText(record, "CompanyName"), "torvane.example");
        const std::string description = versionText(record, "FileDescription");
        // Catches both an empty field and the "<missing>" answer from versionText.
        EXPECT_FALSE(description.empty() || description == "<missing>")
            << "Task Manager and the firewall show the FileDescription";

        // Loading as a data file and image resource maps the resources without running any of the
        // program's code.
        const HMODULE image = LoadLibraryExA(
            path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(image, nullptr);
        // Resource type 24 is RT_MANIFEST; ID 1 is the manifest an executable carries.
        EXPECT_NE(FindResourceA(image, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24)), nullptr)
            << "no manifest";
        bool icon = false;
        // The callback sets the flag through the passed pointer and returns FALSE to stop at the
        // first icon group; the enumeration's own result is then not checked, only the flag.
        EnumResourceNamesA(
            image, MAKEINTRESOURCEA(14),  // RT_GROUP_ICON
            [](HMODULE, LPCSTR, LPSTR, LONG_PTR found) -> BOOL {
                *reinterpret_cast<bool*>(found) = true;
                return FALSE;
            },
            reinterpret_cast<LONG_PTR>(&icon));
        EXPECT_TRUE(icon) << "no icon";
        FreeLibrary(image);
    }
}

}  // namespace
