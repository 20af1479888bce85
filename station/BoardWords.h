// What a board's error code means and what to do next, in the words of a
// station whose ports wait for boards by themselves (no button pressed per
// board): the engine's explanation, the wait for a board said the station's
// way.
#pragma once

#include <cstdint>
#include <string>

#include "protocol/Sentences.h"

namespace quillet::station {

// "" for no error. `bootImage` as in protocol::describeError().
std::string describeBoardCode(uint16_t code, bool bootImage = false);
// The same as sentences, for a window that shows them in the user's language.
protocol::Sentences explainBoardCode(uint16_t code, bool bootImage = false);

}  // namespace quillet::station
