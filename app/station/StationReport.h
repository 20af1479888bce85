// For tests that drive the station program from outside (QUILLET_TEST_REPORT=1):
// a line on standard output whenever the station's tiles or totals change,
// checked ten times a second:
//   station: run=armed passed=3 failed=1 skipped=0 slots=ttyS1:waiting,ttyS2:sending:45,...
// and "station: run ended" once a run has ended.
#pragma once

namespace quillet::app::station {

class StationWindow;

void startStationReport(StationWindow& window);

}  // namespace quillet::app::station
