/*
 * Turns UTF-8 paths into UTF-16 and back with the Win32 conversion calls. Each conversion asks
 * once for the length and then converts into a buffer of that size. widePath leaves a short or
 * already prefixed path as it is, and makes a long one absolute and prefixed.
 */
#include <windows.h>

#include "protocol/WidePath.h"

namespace quillet::protocol {

namespace {

std::wstring toWide(const std::string& utf8) {
    if (utf8.empty()) return {};
    // A null output buffer makes the call return only the number of UTF-16 units needed, which
    // sizes the string filled by the second call.
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

bool startsWith(const std::wstring& s, const wchar_t* prefix) {
    return s.rfind(prefix, 0) == 0;
}

}  // namespace

std::wstring widePath(const std::string& utf8) {
    std::wstring wide = toWide(utf8);
    // Short enough for the classic calls (a relative name stays relative, as given).
    if (wide.size() < MAX_PATH - 12 || startsWith(wide, L"\\\\?\\") || startsWith(wide, L"\\\\.\\"))
        return wide;
    const DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    const DWORD got = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    // With a zero-sized buffer, n includes the terminating null. On success the second call
    // returns the length without it, so got is below n. Any other result falls back to the
    // unprefixed name.
    if (got == 0 || got >= n) return wide;
    full.resize(got);
    // A UNC name such as \\server\share\f loses its two leading backslashes and becomes
    // \\?\UNC\server\share\f.
    if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string utf8FromWide(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
    return utf8;
}

}  // namespace quillet::protocol
