/*
 * Turns an upload's result into the operator's lines for stderr, one string each. A result without
 * an error code gives none. When the ready marker never came and the port is gone, one line
 * numbered 1 asks to plug it in again. Otherwise the code's description comes first, then the
 * timing notes the result carries, and for a port that did not open, the reason with a next step
 * and the system's own text.
 */
#include "cli/outputs/ErrorText.h"

#ifdef __linux__
#include <grp.h>
#include <unistd.h>
#endif
#ifndef _WIN32
#include <sys/stat.h>
#endif
#include <cctype>

#include <algorithm>

#include "protocol/PortOpenText.h"
#include "protocol/UploadError.h"
#include "serial/PortList.h"
#include "serial/PortPath.h"

namespace quillet::cli {

namespace {

#ifdef __linux__
// The name of the group that owns the port's device, or "" when unknown.
std::string deviceGroup(const std::string& port) {
    struct stat st {};
    if (::stat(serial::devicePath(port).c_str(), &st) != 0) return "";
    group g{};
    group* found = nullptr;
    char buf[4096];
    // Fails, or leaves `found` null, when the gid has no group entry or the entry does not fit in
    // 4096 bytes; both give "".
    if (::getgrgid_r(st.st_gid, &g, buf, sizeof buf, &found) != 0 || !found) return "";
    return found->gr_name;
}
#endif

// The shared words for why the port did not open, and the next step on a command line.
std::string whyNotOpen(serial::OpenFailure why, const std::string& port) {
    const std::string said = protocol::describeOpenFailure(why, port);
    switch (why) {
        case serial::OpenFailure::NoSuchPort:
            return said + " See --list-ports.";
        case serial::OpenFailure::InUse:
            return said + " Close it and try again.";
        case serial::OpenFailure::NoPermission:
#ifdef __linux__
        {
            const std::string group = deviceGroup(port);
            // Only dialout gets the command to join it; another known group is just named, and an
            // unknown one leaves the shared words alone.
            if (group == "dialout")
                return said +
                       " Join the dialout group (sudo usermod -aG dialout $USER), then log in "
                       "again.";
            if (!group.empty()) return said + " Its group is " + group + ".";
        }
#endif
            return said;
        case serial::OpenFailure::None:
        case serial::OpenFailure::Other:
            break;
    }
    return said;
}

// Whether `port` is still there after an upload: listed by the system, or
// (POSIX, a path or a name given as one) its device node still exists.
bool portStillThere(const std::string& port) {
#ifdef _WIN32
    std::string wanted = port;
    // A "\\.\" device prefix is dropped, so only the name after it is compared with the listed
    // ports.
    if (wanted.rfind("\\\\.\\", 0) == 0) wanted = wanted.substr(4);
    const auto same = [&wanted](const std::string& listed) {
        // The two-range std::equal also needs equal lengths, so "COM1" does not match "COM12";
        // case is ignored.
        return std::equal(listed.begin(), listed.end(), wanted.begin(), wanted.end(),
                          [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                                      std::toupper(static_cast<unsigned char>(b)); });
    };
    const std::vector<std::string> ports = serial::listPorts();
    return std::any_of(ports.begin(), ports.end(), same);
#else
    struct stat st {};
    // Only the node's existence is checked: any stat failure counts as the port being gone.
    return ::stat(serial::devicePath(port).c_str(), &st) == 0;
#endif
}

}  // namespace

std::vector<std::string> explainError(const protocol::UploadResult& result,
                                      const std::string& port) {
    if (result.error == protocol::kNoError) return {};
    // The port check runs only for this code, and its line is numbered 1 whatever result.error
    // holds.
    if (result.error == protocol::kNoReadyMarker && !portStillThere(port))
        return {"Error 1: " + protocol::describePortGone(port) +
                " Plug it in again (see --list-ports), then run again."};
    std::vector<std::string> lines{"Error " + std::to_string(result.error) + ": " +
                                   protocol::describeError(result.error, result.bootImage,
                                                           protocol::FrontEnd::CommandLine)};
    if (result.keptSendingMs) lines.push_back(protocol::describeKeptSending(*result.keptSendingMs));
    if (result.syncMiss) lines.push_back(protocol::describeSyncMiss(*result.syncMiss));
    if (result.error == protocol::kPortOpenFailed) {
        const std::string why = whyNotOpen(result.openFailure, port);
        // An empty reason adds no line.
        if (!why.empty()) lines.push_back(why);
        if (!result.openFailureText.empty())
            lines.push_back("The system said: " + result.openFailureText);
    }
    return lines;
}

}  // namespace quillet::cli
