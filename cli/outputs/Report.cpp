/*
 * Builds one --report line per board. recordLine() fills an ordered JSON object in a fixed key
 * order from the board, its state and the image, and dumps it compact on one line. Texts from the
 * device pass through oneLine(), and absent ones become null.
 */
#include "cli/outputs/Report.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "cli/outputs/LogFile.h"
#include "cli/outputs/OneLine.h"

#ifndef QUILLET_VERSION
// Used when the build defines no version.
#define QUILLET_VERSION "unknown"
#endif

namespace quillet::cli {

namespace {

nlohmann::json text(const std::optional<std::string>& value) {
    return value ? nlohmann::json(oneLine(*value)) : nlohmann::json(nullptr);
}

}  // namespace

std::string programVersion() {
    return std::string("quillet-cli ") + QUILLET_VERSION;
}

std::string recordLine(const BoardRecord& board, const ImageInfo& image) {
    const BoardState& s = board.state;
    nlohmann::ordered_json j;
    j["port"] = oneLine(board.port);
    j["board"] = board.board;
    // The start is the moment the device connected; a board that never connected uses the time it
    // was started.
    j["start"] = utcTimestamp(s.connected ? s.connectedAt : s.startedAt);
    j["end"] = utcTimestamp(board.endedAt);
    // Rounded to milliseconds: 12.34567 s gives round(12345.67) / 1000 = 12.346.
    j["seconds"] = std::round(board.seconds * 1000) / 1000;
    j["result"] = board.result;
    j["code"] = board.code;
    j["serial"] =
        board.serialNumber ? nlohmann::json(*board.serialNumber) : nlohmann::json(nullptr);
    j["boot_version"] = text(s.bootVersion);
    j["old_application"] = text(s.oldApplication);
    j["new_application"] = text(s.newApplication);
    // The updater and new boot versions appear only for a boot image.
    if (image.boot) {
        j["updater_version"] = text(s.updaterVersion);
        j["new_boot_version"] = text(s.newBootVersion);
    }
    j["image"] = oneLine(image.path);
    j["image_size"] = image.size;
    j["image_sha256"] = image.sha256;
    j["program"] = programVersion();
    // An indent of -1 gives one line with no line end; invalid UTF-8 becomes a replacement
    // character rather than an exception.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace quillet::cli
