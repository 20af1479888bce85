/*
 * Loads and saves the station's settings through a settings store opened on kStationSection, with
 * one key per value and numbered "Slot N port" and "Slot N name" keys for each slot. load starts
 * from the struct's defaults and returns them untouched when the section cannot be opened. save
 * rewrites every slot and value and reports whether closing the store succeeded.
 */
#include "app/station/StationSettings.h"

#include <algorithm>
#include <memory>

#include "app/store/SettingsStore.h"

namespace quillet::app::station {

std::string defaultSlotName(size_t index) {
    return "Slot " + std::to_string(index + 1);
}

StationSettings StationSettings::load() {
    StationSettings s;
    const std::unique_ptr<store::SettingsStore> store = store::makeSettingsStore();
    if (!store->open(kStationSection, false)) return s;
    // A missing count reads as zero slots, and a larger stored count is capped at kMaxSlots.
    const int count = std::min(store->readInt("Slots").value_or(0), kMaxSlots);
    for (int i = 1; i <= count; ++i) {
        const std::string n = std::to_string(i);
        Slot slot;
        slot.port = store->readString("Slot " + n + " port").value_or("");
        // A slot without a port is dropped: stored slots 1 and 3 with an empty slot 2 load as two
        // slots.
        if (slot.port.empty()) continue;
        slot.name = store->readString("Slot " + n + " name").value_or("");
        // The default name counts the slots kept so far, not the stored keys, so in that example
        // stored slot 3 becomes "Slot 2".
        if (slot.name.empty()) slot.name = defaultSlotName(s.slots.size());
        s.slots.push_back(slot);
    }
    s.image = store->readString("Image").value_or("");
    const int speed = store->readInt("Baudrate").value_or(3);
    // Any stored speed outside 0..3 falls back to index 3, which keeps it a valid index into the
    // four kSpeeds.
    s.speed = speed >= 0 && speed <= 3 ? speed : 3;
    s.operatorName = store->readString("Operator").value_or("");
    s.stationName = store->readString("Station").value_or("");
    s.namesAsked = store->readInt("Names asked").value_or(0) != 0;
    s.once = store->readInt("Skip boards done").value_or(0) != 0;
    store->close();
    return s;
}

bool StationSettings::save() const {
    const std::unique_ptr<store::SettingsStore> store = store::makeSettingsStore();
    if (!store->open(kStationSection, true)) return false;
    // Only slots.size() entries are written; keys of a longer earlier list stay in the store, but
    // load reads no further than "Slots".
    store->writeInt("Slots", static_cast<int32_t>(slots.size()));
    for (size_t i = 0; i < slots.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        store->writeString("Slot " + n + " port", slots[i].port);
        store->writeString("Slot " + n + " name", slots[i].name);
    }
    store->writeString("Image", image);
    store->writeInt("Baudrate", speed);
    store->writeString("Operator", operatorName);
    store->writeString("Station", stationName);
    store->writeInt("Names asked", namesAsked ? 1 : 0);
    store->writeInt("Skip boards done", once ? 1 : 0);
    return store->close();
}

}  // namespace quillet::app::station
