// File names on Windows: the program carries every path as UTF-8 and hands it
// to the system's wide (UTF-16) calls, so any name a user can type opens, not
// only those of the ANSI code page.
#pragma once

#ifdef _WIN32
#include <string>

namespace quillet::protocol {

// `utf8` as UTF-16 for CreateFileW, _wfopen and the like. A path too long for
// the classic 260-character limit comes back absolute with the "\\?\" prefix
// (UNC paths as "\\?\UNC\server\share\..."), which lifts the limit on every
// Windows version; "/" becomes "\" there, as the prefix wants.
std::wstring widePath(const std::string& utf8);

// UTF-16 to UTF-8 (command-line arguments, names from the system).
std::string utf8FromWide(const std::wstring& wide);

}  // namespace quillet::protocol
#endif
