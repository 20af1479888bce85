// For tests that drive the real program from outside (QUILLET_TEST_REPORT=1):
// prints a line on standard output whenever what the user sees of the port
// list, the speed list or the window's state changes, checked ten times a
// second:
//   state: ports=COM1,COM5 port=COM5 speed=4000000 minimized=0 frame=322,226 dpr=1
//          native=318,226 whole=1 uploads=0 error=-1                      (one line)
// `frame` is the window frame's top left as Qt reports it, in device-independent
// pixels, `dpr` Qt's device pixel ratio; on Windows `native` is the window's
// top left as Windows reports it (GetWindowRect), in physical pixels. `whole`
// is 1 when the chosen port's name shows unshortened in the closed list;
// `uploads` counts the uploads ended so far, `error` is the last one's code
// (0: finished; -1 before the first). Each new line of the window's log is
// printed too, as "log: " and the line.
#pragma once

namespace quillet::app {

class TForm1;

void startStateReport(TForm1& form);

}  // namespace quillet::app
