// What the station window remembers from one run to the next, in a settings
// group of its own beside the window's: the slots (port and name of each, in
// order), the image, the speed, the operator's and the station's names and
// whether boards already done are skipped.
#pragma once

#include <string>
#include <vector>

namespace quillet::app::station {

// The settings group ("Quillet Station").
inline constexpr const char* kStationSection = "Quillet Station";
inline constexpr int kMaxSlots = 64;
// The speeds, as the window lists them.
inline constexpr const char* kSpeeds[] = {"115200", "256000", "921600", "4000000"};

struct Slot {
    std::string port;
    std::string name;  // "Slot 1", or the operator's
};

struct StationSettings {
    std::vector<Slot> slots;
    std::string image;     // the image's path
    int speed = 3;         // index into kSpeeds
    std::string operatorName;
    std::string stationName;
    bool namesAsked = false;  // the names were asked once
    bool once = false;        // skip boards already done

    // Missing values keep their defaults; more than kMaxSlots slots are cut.
    static StationSettings load();
    // False when they could not be written.
    bool save() const;
};

// "Slot N" (N from 1).
std::string defaultSlotName(size_t index);

}  // namespace quillet::app::station
