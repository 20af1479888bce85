// The window as assistive technology (a screen reader, through AT-SPI on
// Linux) sees it: the main window as a frame, the gauge as a progress bar
// whose value is the whole percentage shown (0..100), announced as it
// changes. The other controls are Qt's own, named by the window.
#pragma once

namespace quillet::app {

class Gauge;

// Once, before windows show; later calls do nothing.
void installAccessibility();

// Tells assistive technology that the gauge's percentage changed.
void announceGaugeValue(Gauge& gauge);

}  // namespace quillet::app
