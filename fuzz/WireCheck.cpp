/*
 * Follows the host's side of the wire as a state machine. Command frames come between transfers,
 * then data requests and the file slices that answer them, and each read or write is checked
 * against the current state. frameDone checks a completed frame and starts the transfer. Only the
 * first violation is kept, and ended compares the result and log with what the line showed.
 */
#include "fuzz/WireCheck.h"

#include <algorithm>
#include <cstring>

#include "protocol/Framing.h"
#include "protocol/ImageFile.h"

namespace quillet::fuzz {

using namespace protocol;

void WireCheck::fail(const std::string& what) {
    // Keeping only the first message points the report at the earliest failure; later checks still
    // run but cannot overwrite it.
    if (violation_.empty()) violation_ = what;
}

uint64_t WireCheck::segmentBase() const {
    if (!isBootImage(file_)) return 0;
    // An application image is sent from offset 0; a boot image's first segment starts after its
    // header, and its second starts after the header plus the little-endian length at bytes 4 to
    // 7.
    return selections_ <= 1 ? kBootHeaderSize : kBootHeaderSize + readLe32(&file_[4]);
}

void WireCheck::read(const uint8_t* buf, int asked, int got) {
    if (!frame_.empty()) fail("read in the middle of a command frame");
    if (state_ == State::Block) fail("read before the requested block was sent in full");
    if (state_ != State::Requests) return;
    // In the transfer every read is a data request until one of length 0.
    if (asked != kDataRequestSize) {
        fail("read of " + std::to_string(asked) + " bytes where a data request was due");
        return;
    }
    if (got < kDataRequestSize) {
        state_ = State::Silent;  // a short request ends the upload
        return;
    }
    const uint32_t offset = buf[0] | buf[1] << 8 | buf[2] << 16;
    const uint32_t length = buf[3] | buf[4] << 8;
    if (length == 0) {
        state_ = State::Commands;  // the status reply follows
        return;
    }
    // Request offsets count from the byte after the segment's marker: with base 16, offset 0 and
    // length 10 the slice is file bytes 17 to 26.
    const uint64_t first = segmentBase() + 1 + offset;
    // A slice past the file must be refused, so from here the host may write nothing at all.
    if (first + length > file_.size()) {
        outsideAsked_ = true;
        state_ = State::Silent;
        return;
    }
    blockAt_ = first;
    blockLeft_ = length;
    state_ = State::Block;
}

void WireCheck::wroteAny(const uint8_t* data, size_t n) {
    for (size_t i = 0; i < n && violation_.empty(); ++i) {
        if (state_ == State::Block) {
            // A block is compared with the file as a whole.
            const size_t count = size_t(std::min<uint64_t>(blockLeft_, n - i));
            if (std::memcmp(data + i, &file_[blockAt_], count) != 0) {
                size_t at = 0;
                while (data[i + at] == file_[blockAt_ + at]) ++at;
                fail("block byte differs from file offset " + std::to_string(blockAt_ + at));
            }
            blockAt_ += count;
            sliceBytes_ += count;
            blockLeft_ -= count;
            if (blockLeft_ == 0) state_ = State::Requests;
            i += count - 1;
            continue;
        }
        const uint8_t b = data[i];
        switch (state_) {
            case State::Commands:
                frameByte(b);
                break;
            case State::Requests:
                fail("byte written during a transfer without a request");
                break;
            case State::Silent:
                fail("byte written after a request that had to be refused");
                break;
            case State::Block:
                break;  // above
        }
    }
}

void WireCheck::frameByte(uint8_t b) {
    if (frame_.empty()) {
        if (b == SyncByte) return;
        if (b != 1 && b != 2 && b != 5) {
            fail("byte " + std::to_string(b) + " starts neither a sync nor a command frame");
            return;
        }
    }
    frame_.push_back(b);
    // The first byte counts code plus arguments, so a frame is that many bytes plus the length and
    // the check byte: a 2 means code and one argument, four bytes in all.
    if (frame_.size() == size_t{frame_[0]} + 2) frameDone();
}

void WireCheck::frameDone() {
    // Taking the frame out empties frame_ before any return, so a bad frame leaves no bytes for
    // read or ended to flag.
    const std::vector<uint8_t> f = std::move(frame_);
    frame_.clear();
    uint8_t check = 0;
    // The check byte is the XOR of code and arguments only, not of the length byte.
    for (size_t i = 1; i + 1 < f.size(); ++i) check ^= f[i];
    if (check != f.back()) return fail("command frame with a wrong check byte");
    const uint8_t code = f[1];
    const size_t args = f[0] - 1u;
    lastCommand_ = code;
    switch (code) {
        case CMD_VERSION:
        case CMD_SERIAL:
        case CMD_INFO:
        case CMD_APP_NAME:
        case CMD_RESTART:
            if (args != 0) fail("command " + std::to_string(code) + " with arguments");
            break;
        case CMD_START_TRANSFER:
            if (args != 0) fail("START_TRANSFER with arguments");
            if (selections_ == 0) fail("START_TRANSFER before a segment was selected");
            state_ = State::Requests;
            break;
        case CMD_SELECT_SEGMENT: {
            // Counted before the argument check, so even a malformed SELECT_SEGMENT moves
            // segmentBase on to the next segment.
            ++selections_;
            if (args != 1) return fail("SELECT_SEGMENT without its one marker byte");
            if (selections_ > (isBootImage(file_) ? 2 : 1)) return fail("one segment too many");
            const uint64_t base = segmentBase();
            if (base >= file_.size()) return fail("segment marker outside the file");
            if (f[2] != file_[base]) fail("SELECT_SEGMENT with a marker not from the file");
            break;
        }
        case CMD_BOOT_PARAM:
            if (args != 4) return fail("BOOT_PARAM without its four bytes");
            if (!isBootImage(file_) || file_.size() < kBootHeaderSize)
                return fail("BOOT_PARAM without a boot image");
            for (int i = 0; i < 4; ++i) {
                if (f[2 + i] != file_[12 + i]) fail("BOOT_PARAM bytes not from file offsets 12-15");
            }
            break;
        default:
            fail("unknown command code " + std::to_string(code));
    }
}

void WireCheck::ended(const UploadResult& result, const std::vector<std::string>& log,
                      bool portOpen) {
    if (!frame_.empty()) fail("upload ended in the middle of a command frame");
    if (state_ == State::Block) fail("upload ended in the middle of a block");
    if (portOpen) fail("port left open");
    // Block bytes are added to sliceBytes_ as they pass, so this compares the host's own count
    // with what reached the line.
    if (result.bytesSent != sliceBytes_) fail("bytesSent differs from the slices on the line");
    const uint16_t e = result.error;
    // A finish needs no error and RESTART as the last complete command frame.
    if (result.finished && (e != kNoError || lastCommand_ != CMD_RESTART))
        fail("finished without a clean end");
    if (outsideAsked_ && e != kRequestOutside)
        fail("request outside the image not refused with 45");
    // A code described the same way as 0xFFFF is treated as having no description of its own.
    if (e != kNoError && describeError(e) == describeError(0xFFFF))
        fail("unknown error code " + std::to_string(e));
    if (e != kNoError && (log.empty() || log.back() != "Error:" + std::to_string(e)))
        fail("log does not end with the error line");
}

}  // namespace quillet::fuzz
