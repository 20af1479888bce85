#include "station/BoardWords.h"

#include "protocol/UploadError.h"

namespace quillet::station {

protocol::Sentences explainBoardCode(uint16_t code, bool bootImage) {
    // The engine's words ask to power on after pressing Upload; a station
    // slot needs no button per board.
    if (code == protocol::kNoReadyMarker)
        return {{QUILLET_WORDS("Explanation",
                               "The device did not show up: no bootloader start was seen within "
                               "about 8 seconds. Check the cable, the port and the speed, then "
                               "power the device on while the slot waits for a board."),
                 {}}};
    return protocol::explainError(code, bootImage);
}

std::string describeBoardCode(uint16_t code, bool bootImage) {
    return protocol::joined(explainBoardCode(code, bootImage));
}

}  // namespace quillet::station
