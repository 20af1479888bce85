// The benchmark's outputs: a table for the terminal and a JSON file.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "bench/BenchCase.h"

namespace quillet::bench {

struct Row {
    std::string kind;  // "app" or "boot"
    uint32_t baud = 0;
    uint16_t blockSize = 0;
    uint32_t imageBytes = 0;
    int runs = 0;  // the row shows the run with the median measured time
    CaseResult result;

    double efficiency() const;
    double cpuShare() const;  // CPU seconds / the host's wall time over the transfer
};

void printTable(std::ostream& out, const std::vector<Row>& rows);
// False if the file cannot be written.
bool writeJson(const std::string& path, const std::vector<Row>& rows);

}  // namespace quillet::bench
