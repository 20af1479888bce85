/*
 * Runs every image check that needs no device before any port is opened, then refuses a boot image
 * without confirmation, leaving one line in `error` on failure.
 */
#include "cli/arguments/ImageCheck.h"

#include "protocol/ImageFile.h"
#include "protocol/UploadError.h"
#include "records/Sha256.h"

namespace quillet::cli {

std::optional<ImageInfo> checkImageFirst(const std::string& path, bool bootConfirmed,
                                         protocol::ChosenImage& image, std::string& error) {
    image = protocol::ChosenImage::load(path);
    const protocol::ImageCheck& check = image.check();
    if (check.error != protocol::kNoError) {
        // The path is prefixed only when the reason does not already name it, so it never appears
        // twice.
        error = check.reason.find(path) == std::string::npos ? path + ": " + check.reason
                                                             : check.reason;
        return std::nullopt;
    }
    ImageInfo info = records::imageInfoOf(image);
    if (info.boot && !bootConfirmed) {
        error = path +
                " is a boot image: it replaces the device's bootloader, and a cut boot update "
                "can ruin the device. Add --yes to send it.";
        return std::nullopt;
    }
    return info;
}

}  // namespace quillet::cli
