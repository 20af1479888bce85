/*
 * Turns a port name into an upload line: serial::portDevice supplies the device and its
 * missing-port handling, while baud and image pass through.
 */
#include "station/PortLine.h"

#include "serial/PortPath.h"

namespace quillet::station {

protocol::UploadLine lineFor(const std::string& portName, uint32_t baud,
                             std::optional<protocol::ChosenImage> image) {
    serial::PortDevice port = serial::portDevice(portName);
    return {std::move(port.device), baud, std::move(port.whenMissing), std::move(image)};
}

}  // namespace quillet::station
