#include <iostream>

#include "cli/ConsoleHost.h"
#include "cli/Options.h"
#include "protocol/Upload.h"

int main(int argc, char** argv) {
    using namespace quillet;
    std::string error;
    const auto options = cli::parseOptions(argc, argv, error);
    if (!options) {
        std::cerr << "quillet-cli: " << error << "\n\n" << cli::usage();
        return 2;
    }
    if (options->help) {
        std::cout << cli::usage();
        return 0;
    }
    cli::ConsoleHost host(std::cout, options->file, options->yes);
    auto port = serial::makeChannel();
    protocol::Upload upload(*port, host);
    const protocol::UploadResult result = upload.run(options->port, options->baud);
    if (result.error != protocol::kNoError) {
        std::cerr << protocol::describeError(result.error) << '\n';
        if (!result.openFailureText.empty()) std::cerr << result.openFailureText << '\n';
    }
    return result.finished ? 0 : 1;
}
