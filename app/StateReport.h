// For tests that drive the real program from outside (QUILLET_TEST_REPORT=1):
// prints a line on standard output whenever what the user sees of the port
// list, the speed list or the window's state changes, checked ten times a
// second:
//   state: ports=COM1,COM5 port=COM5 speed=4000000 minimized=0 frame=322,226 native=322,226
// `frame` is the window frame's top left as Qt reports it (device-independent
// pixels); on Windows `native` is the same corner in physical pixels, as
// Windows reports it.
#pragma once

namespace quillet::app {

class TForm1;

void startStateReport(TForm1& form);

}  // namespace quillet::app
