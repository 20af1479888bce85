#include "station/PortLine.h"

#include "serial/PortPath.h"

namespace quillet::station {

protocol::UploadLine lineFor(const std::string& portName, uint32_t baud) {
    serial::PortDevice port = serial::portDevice(portName);
    return {std::move(port.device), baud, std::move(port.whenMissing)};
}

}  // namespace quillet::station
