// The station window's History: its menu entry (Ctrl+H) opens the history of
// the station's records, the store its board log writes (QUILLET_DB, else the
// station's own file), in a window of its own beside the station.
#pragma once

namespace quillet::app::station {

class StationWindow;

void attachHistory(StationWindow& window);

}  // namespace quillet::app::station
