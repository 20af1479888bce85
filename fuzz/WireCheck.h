// Watches one upload from the line and the end result, and reports the first
// thing the host did wrong: a byte that is neither a sync byte, part of a
// well-formed command frame nor the image slice a data request asked for; a
// read in the middle of a frame or block; an ending that does not fit what
// the device said.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/Upload.h"

namespace quillet::fuzz {

class WireCheck {
  public:
    // `file` is the image file as the host will load it.
    explicit WireCheck(const std::vector<uint8_t>& file) : file_(file) {}

    void read(const uint8_t* buf, int asked, int got);
    void wrote(const uint8_t* data, size_t n) {
        // The common case, a slow line's block byte by byte, without a call.
        if (n == 1 && state_ == State::Block && blockLeft_ > 1 && data[0] == file_[blockAt_]) {
            ++blockAt_;
            ++sliceBytes_;
            --blockLeft_;
            return;
        }
        wroteAny(data, n);
    }
    // After the upload: the result, the log and whether the port is still open.
    void ended(const protocol::UploadResult& result, const std::vector<std::string>& log,
               bool portOpen);

    // The request offset at which the file ends for the segment being sent.
    int64_t imageEnd() const { return int64_t(file_.size()) - int64_t(segmentBase()) - 1; }

    // The first violation, or "" when all was well.
    const std::string& violation() const { return violation_; }

  private:
    enum class State {
        Commands,  // between frames: sync bytes and command frames only
        Requests,  // after START_TRANSFER: the device's data requests
        Block,     // sending the slice that a request asked for
        Silent,    // after a request the host must refuse: nothing more
    };

    void wroteAny(const uint8_t* data, size_t n);
    void fail(const std::string& what);
    void frameByte(uint8_t b);
    void frameDone();
    uint64_t segmentBase() const;

    const std::vector<uint8_t>& file_;
    State state_ = State::Commands;
    std::vector<uint8_t> frame_;
    int selections_ = 0;
    uint8_t lastCommand_ = 0;
    uint64_t blockAt_ = 0;
    uint64_t blockLeft_ = 0;
    uint64_t sliceBytes_ = 0;
    bool outsideAsked_ = false;
    std::string violation_;
};

}  // namespace quillet::fuzz
