#include <windows.h>

#include <string>

#include "cli/outputs/LogFile.h"
#include "protocol/WidePath.h"
#include "serial/SystemChannel.h"

namespace quillet::cli {

namespace {

HANDLE handleOf(std::intptr_t file) {
    return reinterpret_cast<HANDLE>(file);
}

}  // namespace

LogFile::~LogFile() {
    if (isOpen()) CloseHandle(handleOf(file_));
}

bool LogFile::open(const std::string& path, std::string& error) {
    // Append-only access: every WriteFile lands whole at the end of the file,
    // also when other processes append to it; others may read and write meanwhile.
    // `path` is UTF-8: any name, and long ones too.
    const HANDLE h = CreateFileW(protocol::widePath(path).c_str(), FILE_APPEND_DATA,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = "cannot open " + path + ": " + serial::systemMessage(GetLastError());
        return false;
    }
    file_ = reinterpret_cast<std::intptr_t>(h);
    path_ = path;
    return true;
}

bool LogFile::append(const std::string& line) {
    // Windows line ends, as on the console and in the README of the zip.
    std::string text = line;
    if (!text.empty() && text.back() == '\n') text.insert(text.size() - 1, 1, '\r');
    DWORD written = 0;
    if (!WriteFile(handleOf(file_), text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr)) {
        if (writeError_.empty()) writeError_ = serial::systemMessage(GetLastError());
        return false;
    }
    if (written != text.size()) {
        if (writeError_.empty()) writeError_ = "only part of the line was written";
        return false;
    }
    return true;
}

}  // namespace quillet::cli
