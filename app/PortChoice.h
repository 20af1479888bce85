// The port list as the user reads it: ports in natural order (ttyUSB2 before
// ttyUSB10), and the user's choice kept while that port is briefly gone (an
// adapter re-plugged): it stays chosen, shown as absent, and is taken back
// when the system lists it again. Only the user picks another port. A USB
// port is chosen by where it is plugged ("usb:1-1.4.2"): the adapter back in
// that socket under another name is still the choice, and another adapter
// under the old name is not.
#pragma once

#include <QComboBox>
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

#include "serial/PortFacts.h"

namespace quillet::app {

// `names` in natural order: digit runs compare as numbers, letter case is
// ignored, and names equal so far keep their order.
QStringList naturalOrder(const std::vector<std::string>& names);

// Fills `list` with `names` (already in the order to show).
void fillPorts(QComboBox& list, const QStringList& names);

// Fills `list` with `ports` in natural order; an entry with a location or an
// adapter tells them as its tooltip and accessible description.
void fillPorts(QComboBox& list, const std::vector<serial::PortFacts>& ports);

// What the selection is remembered by: "usb:LOCATION" for a port with a
// location, else the entry's text ("" when nothing is selected).
QString chosenPortKey(const QComboBox& list);

// Selects `chosen`: a "usb:" key the entry at that location, anything else
// the entry of that text (whole entry, letter case ignored, first match).
// When the list has no such entry, a non-empty `chosen` becomes an entry of
// its own, in its natural place, marked absent and selected; an empty one
// selects the first entry (nothing when the list is empty).
void keepChosenPort(QComboBox& list, const QString& chosen);

// Whether entry `index` stands for a chosen port that is not there now.
bool isAbsentPort(const QComboBox& list, int index);

// Drops the absent entries that are not the selection (the user picked
// another port).
void dropUnchosenAbsentPorts(QComboBox& list);

}  // namespace quillet::app
