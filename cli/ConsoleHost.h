// The upload's host on a terminal: log lines to an output stream, the image
// path given in advance, the boot confirmation answered by --yes.
#pragma once

#include <ostream>

#include "protocol/UploadHost.h"

namespace quillet::cli {

class ConsoleHost : public protocol::UploadHost {
public:
    ConsoleHost(std::ostream& out, std::string file, bool confirmBoot)
        : out_(out), file_(std::move(file)), confirmBoot_(confirmBoot) {}

    void poruka(const std::string& line) override;
    void setGaugeMax(int) override {}
    void setGaugePos(int) override {}
    std::optional<std::string> chooseFile() override { return file_; }
    bool confirmBootUpgrade() override { return confirmBoot_; }

private:
    std::ostream& out_;
    std::string file_;
    bool confirmBoot_;
};

}  // namespace quillet::cli
