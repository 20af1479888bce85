/*
 * Drives one bootloader upload over a serial::Channel, reporting to an UploadHost and timing
 * through a Sleeper. run calls connectAndIdentify, which opens the port, catches the ready marker,
 * syncs and queries version, serial, info and name. It then calls transfer, which sends one
 * segment for an application image or two for a boot image; for a boot image, bootSequence then
 * restarts the device into the updater. The first failure stores its code in UploadError, and
 * every later step is skipped. result_ collects the facts and goes to the host at each tell().
 */
#include "protocol/Upload.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "protocol/ImageFile.h"

namespace quillet::protocol {

namespace {

class RealSleeper final : public Sleeper {
  public:
    void sleepMs(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

}  // namespace

Sleeper& realSleeper() {
    static RealSleeper sleeper;
    return sleeper;
}

Upload::Upload(serial::Channel& port, UploadHost& host, Sleeper& sleeper)
    : port_(port), host_(host), sleeper_(sleeper) {}

UploadResult Upload::run(const UploadLine& line) {
    // Resets the error, the facts and the image left by any earlier run, so the same Upload can
    // run again.
    UploadError = kNoError;
    result_ = {};
    image_.reset();
    if (connectAndIdentify(line) == Next::Continue) transfer(line);
    result_.error = UploadError;
    reach(UploadPhase::Ended);
    // The outcome is the upload's last line, after the end was announced.
    if (result_.finished)
        host_.poruka("Finished.");
    else if (UploadError != kNoError)
        host_.poruka("Error:" + std::to_string(UploadError));
    port_.closecom();
    image_.reset();
    return result_;
}

void Upload::tell() {
    host_.learned(result_);
}

// Reaching Identifying marks the device connected, so result_.connected stays true even if
// identification then fails.
void Upload::reach(UploadPhase phase) {
    result_.phase = phase;
    if (phase == UploadPhase::Identifying) result_.connected = true;
    tell();
}

Upload::Next Upload::fail(uint16_t code) {
    UploadError = code;
    return Next::End;
}

bool Upload::WaitForMarker(uint8_t marker, int attempts) {
    host_.setGaugePos(0);
    // Each attempt is one get() bounded by the timeout set just before (kCatchTimeoutMs in both
    // callers), so 160 attempts wait about 8 s. A byte that is not the marker also uses up an
    // attempt.
    host_.setGaugeMax(gaugeMax_ = attempts);
    for (int count = 0; count < attempts;) {
        uint8_t b = 0;
        const int got = port_.get(&b, 1);
        if (got == 1 && b == marker) {
            markerMs_ = sleeper_.clockMs();
            host_.setGaugePos(++count);
            return true;
        }
        host_.setGaugePos(++count);
    }
    return false;
}

bool Upload::Sync() {
    // The device answers the 0xFF sync byte with '$'. On any other byte, or on silence, the marker
    // time, send time, end time and byte seen are kept for describeSyncMiss.
    const uint8_t sync = SyncByte;
    port_.send(&sync, 1);
    const double sentMs = sleeper_.clockMs();
    uint8_t b = 0;
    const int got = port_.get(&b, 1);
    if (got == 1 && b == AckMarker) return true;
    result_.syncMiss = SyncMiss{markerMs_, sentMs, sleeper_.clockMs(),
                                got == 1 ? std::optional<uint8_t>(b) : std::nullopt};
    return false;
}

int Upload::SettleAndQueryVersion(uint8_t* buf) {
    // Drains whatever the device prints after starting, until one get() times out. Only a quiet
    // line can carry a framed reply.
    sleeper_.sleepMs(kSettleMs);
    uint8_t b = 0;
    uint32_t drained = 0;
    const double start = sleeper_.clockMs();
    while (port_.get(&b, 1) > 0) {
        const double took = sleeper_.clockMs() - start;
        // Either bound ends the drain as a failure. A device still printing after 65536 bytes or
        // 2000 ms makes this return kNoCount, which the callers turn into kNoVersion or
        // kNoUpdaterVersion.
        if (++drained > kDrainLimitBytes || took >= kDrainLimitMs) {
            result_.keptSendingMs = static_cast<uint32_t>(took);
            char seconds[32];
            std::snprintf(seconds, sizeof seconds, "%.1f", took / 1000);
            host_.poruka(std::string("The device kept sending for ") + seconds + " s (" +
                         std::to_string(drained) + " bytes); the version query was not sent.");
            return kNoCount;
        }
    }
    // After the purge, the 5000 ms frame timeout stays in force for the queries and data requests
    // that follow.
    port_.purge();
    port_.comtimeouts(kFrameTimeoutMs);
    send_cmd(port_, CMD_VERSION);
    return get_cmd(port_, RespBuf_, buf);
}

int Upload::query(uint8_t cmd, uint8_t* buf) {
    send_cmd(port_, cmd);
    return get_cmd(port_, RespBuf_, buf);
}

std::string Upload::payloadText(const uint8_t* p, int n) const {
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(n));
}

// Stops at the first 0x00 or 0xFF, so 'A','P','P',0xFF,0xFF gives "APP", and a field starting with
// either byte gives "".
std::string Upload::nameText(const uint8_t* p, int n) {
    int len = 0;
    while (len < n && p[len] != 0x00 && p[len] != 0xFF) ++len;
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(len));
}

Upload::Next Upload::connectAndIdentify(const UploadLine& line) {
    slowLine_ = line.baud == kSlowLineBaud;
    port_.setChunk(slowLine_ ? serial::kSlowLineChunk : serial::kWriteChunk);
    if (serial::OpenResult opened =
            port_.createcom(line.device, line.baud, serial::kNoParity, 8, serial::kOneStopBit);
        !opened) {
        result_.openFailure = opened.failure;
        result_.openFailureText = std::move(opened.text);
        // whenMissing is said only when the device path does not exist, and it comes before run
        // prints the error line.
        if (result_.openFailure == serial::OpenFailure::NoSuchPort && !line.whenMissing.empty())
            host_.poruka(line.whenMissing);
        return fail(kPortOpenFailed);
    }
    reach(UploadPhase::Connecting);
    host_.poruka("Please, power on device...");
    port_.comtimeouts(kCatchTimeoutMs);
    port_.clearRts();
    port_.setDtr();
    sleeper_.sleepMs(kLineSettleMs);

    if (!WaitForMarker(ReadyMarker, kMarkerAttempts)) return fail(kNoReadyMarker);
    if (!Sync()) return fail(kNoSyncAck);
    host_.setGaugePos(gaugeMax_);
    reach(UploadPhase::Identifying);
    host_.poruka("Device connected.");

    // Replies land in RespBuf_ itself. get_cmd first stores the count in RespBuf_[0], and the body
    // then overwrites it, so reply[0] is the first payload byte.
    uint8_t* reply = RespBuf_.data();
    int n = SettleAndQueryVersion(reply);
    if (n < 0) return fail(kNoVersion);
    const std::string version = payloadText(reply, n);
    result_.device.bootVersion = version;
    tell();
    host_.poruka("Boot version:" + version);

    n = query(CMD_SERIAL, reply);
    if (n < 0) return fail(kNoSerialOrName);
    uint32_t serialNumber = 0;
    // Up to four payload bytes are read little-endian: payload 0x01 0x02 gives 0x0201, that is
    // 513.
    for (int i = n < 4 ? n : 4; i-- > 0;) serialNumber = (serialNumber << 8) | reply[i];
    result_.device.serialNumber = serialNumber;
    tell();
    host_.poruka("Device Serial Number:" + std::to_string(serialNumber));

    // The info reply is only required to arrive; its contents are not used.
    if (query(CMD_INFO, reply) < 0) return fail(kNoInfo);

    n = query(CMD_APP_NAME, reply);
    if (n < 0) return fail(kNoSerialOrName);
    const std::string oldName = nameText(reply, n);
    result_.device.oldApplication = oldName;
    tell();
    host_.poruka("Old Application:" + oldName);
    return Next::Continue;
}

Upload::Next Upload::transfer(const UploadLine& line) {
    // A preset image goes to every board, but the host may still skip this one by its identity.
    // Both leaveAlone and an empty chooseImage end without an error code, so run prints neither
    // "Finished." nor an error line.
    if (line.image) {
        if (host_.leaveAlone(result_.device)) return Next::End;
        image_ = line.image;
    } else {
        image_ = host_.chooseImage();
        if (!image_) return Next::End;
    }

    // The bytes loaded and checked before are the bytes sent: the file is not
    // read again.
    if (const ImageCheck& check = image_->check(); check.error != kNoError) {
        host_.poruka(check.reason);
        return fail(check.error);
    }
    const std::vector<uint8_t>& image = image_->bytes();
    host_.setGaugeMax(gaugeMax_ = static_cast<int>(image.size()));

    const bool boot = image_->boot();
    if (boot) {
        host_.poruka(" ");
        host_.poruka("Boot Upgrade may damage your device forever!!!");
        host_.poruka(" ");
        if (!host_.confirmBootUpgrade()) {
            host_.poruka("Boot Upgrade Canceled!");
            return Next::End;
        }
        result_.bootImage = true;
    }

    reach(UploadPhase::Transfer);
    host_.setGaugePos(0);
    // A boot image has a 16-byte header, then two segments starting at offset 16 and at 16 + len1.
    // An application image is one segment at offset 0. With len1 = 100 the markers sit at 16 and
    // 116, an offset that checkImage confirmed is inside the file.
    uint32_t o = boot ? kBootHeaderSize : 0;
    for (uint32_t s = boot ? 1 : 2; s < 3; ++s) {
        if (sendSegment(o) == Next::End) return Next::End;
        if (boot) {
            o += readLe32(&image[4 * s]);
            sleeper_.sleepMs(kSegmentPauseMs);
        }
    }
    host_.setGaugePos(gaugeMax_);

    if (boot) {
        reach(UploadPhase::Restart);
        if (bootSequence() == Next::End) return Next::End;
    } else {
        reach(UploadPhase::Naming);
        uint8_t* reply = RespBuf_.data();
        const int n = query(CMD_APP_NAME, reply);
        if (n < 0) return fail(kNoNewName);
        const std::string newName = nameText(reply, n);
        result_.device.newApplication = newName;
        tell();
        host_.poruka("New Application:" + newName);
    }

    send_cmd(port_, CMD_RESTART);
    result_.finished = true;
    return Next::End;
}

Upload::Next Upload::sendSegment(uint32_t o) {
    const std::vector<uint8_t>& image = image_->bytes();
    // Each segment starts with a one-byte marker. The marker selects the segment and must come
    // back as the reply's first payload byte.
    const uint8_t marker = image[o];
    send_cmd(port_, CMD_SELECT_SEGMENT, &marker, 1);
    if (get_cmd(port_, RespBuf_, RespBuf_.data()) < 0) return fail(kSelectFailed);
    if (RespBuf_[0] != marker) return fail(kWrongEcho);

    send_cmd(port_, CMD_START_TRANSFER);
    const uint64_t size = image.size();
    for (;;) {
        int32_t offset = 0;
        uint16_t length = 0;
        if (!daj(port_, RespBuf_, offset, length)) return fail(kShortRequest);
        if (length == 0) break;
        // Request offsets count from the byte after the marker. With o = 16, offset 10 and length
        // 20, image bytes 27 to 46 are sent, and they must lie inside the image.
        const uint64_t first = uint64_t{o} + 1 + static_cast<uint32_t>(offset);
        if (first + length > size) {
            host_.poruka("Data request outside the image: offset " + std::to_string(offset) +
                         ", length " + std::to_string(length) + ", image " + std::to_string(size) +
                         " bytes.");
            return fail(kRequestOutside);
        }
        if (slowLine_) sleeper_.sleepMs(kSlowLinePauseMs);
        port_.send(&image[first], length);
        result_.bytesSent += length;
        host_.setGaugePos(static_cast<int>(o + offset + 1));
    }

    // A status reply with no payload also counts as missing. A nonzero status becomes
    // kSegmentStatus plus that status, so status 3 gives kSegmentStatus + 3.
    if (get_cmd(port_, RespBuf_, RespBuf_.data()) <= 0) return fail(kNoStatus);
    if (RespBuf_[0] != 0) return fail(static_cast<uint16_t>(kSegmentStatus + RespBuf_[0]));
    return Next::Continue;
}

Upload::Next Upload::bootSequence() {
    port_.comtimeouts(kCatchTimeoutMs);
    send_cmd(port_, CMD_RESTART);
    if (!WaitForMarker(AckMarker, kMarkerAttempts)) return fail(kNoUpdaterAck);
    host_.setGaugePos(gaugeMax_);

    // Replies go to the reply buffer now: the image still holds the boot parameter.
    uint8_t* reply = RespBuf_.data();
    int n = SettleAndQueryVersion(reply);
    if (n < 0) return fail(kNoUpdaterVersion);
    const std::string updater = payloadText(reply, n);
    result_.device.updaterVersion = updater;
    tell();
    host_.poruka("Boot Updater Version: " + updater);

    send_cmd(port_, CMD_BOOT_PARAM, &image_->bytes()[12], 4);

    bool ready = false;
    // Only six reads are made, and the gauge is not moved. Each read is bounded by the frame
    // timeout that SettleAndQueryVersion just set, and any byte other than 'Z' uses up a read.
    for (int i = 0; i < kBootReadyReads && !ready; ++i) {
        uint8_t b = 0;
        ready = port_.get(&b, 1) == 1 && b == ReadyMarker;
    }
    if (!ready) return fail(kNoBootSyncMarker);
    if (!Sync()) return fail(kNoBootSyncAck);

    n = query(CMD_VERSION, reply);
    if (n < 0) return fail(kNoBootVersion);
    const std::string version = payloadText(reply, n);
    result_.device.newBootVersion = version;
    tell();
    host_.poruka(" ");
    host_.poruka("Boot Updated!");
    host_.poruka("Boot version: " + version);
    host_.poruka(" ");
    host_.poruka("Restore APP software...");
    return Next::Continue;
}

}  // namespace quillet::protocol
