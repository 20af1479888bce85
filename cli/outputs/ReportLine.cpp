#include "cli/outputs/ReportLine.h"

#ifndef QUILLET_VERSION
#define QUILLET_VERSION "unknown"
#endif

namespace quillet::cli {

std::string programVersion() {
    return std::string("quillet-cli ") + QUILLET_VERSION;
}

std::string recordLine(const BoardRecord& board, const ImageInfo& image) {
    return records::reportLine(board, image, programVersion());
}

}  // namespace quillet::cli
