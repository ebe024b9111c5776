// Writes a compressed stream most significant bit first, the order in which
// the decoder's bit input takes it.
#pragma once

#include <cstdint>
#include <vector>

namespace kevra::tool {

class BitWriter {
public:
    // Appends the low `count` bits of `value` (count 0..16), highest first.
    void Put(uint32_t value, int count) {
        if (count == 0) return;
        pending_ = (pending_ << count) | (value & ((1u << count) - 1));
        pendingCount_ += count;
        while (pendingCount_ >= 8) {
            pendingCount_ -= 8;
            bytes_.push_back(static_cast<uint8_t>(pending_ >> pendingCount_));
        }
        pending_ &= (1u << pendingCount_) - 1;
        bitCount_ += static_cast<uint64_t>(count);
    }

    uint64_t BitCount() const { return bitCount_; }

    // Moves the complete bytes written so far to the end of `out`.
    void TakeBytes(std::vector<uint8_t>& out) {
        out.insert(out.end(), bytes_.begin(), bytes_.end());
        bytes_.clear();
    }

    // Pads the last byte with zero bits and hands the bytes over.
    std::vector<uint8_t> Finish() {
        if (pendingCount_ > 0) bytes_.push_back(static_cast<uint8_t>(pending_ << (8 - pendingCount_)));
        pending_ = 0;
        pendingCount_ = 0;
        return std::move(bytes_);
    }

private:
    std::vector<uint8_t> bytes_;
    uint32_t pending_ = 0;
    int pendingCount_ = 0;
    uint64_t bitCount_ = 0;
};

}  // namespace kevra::tool
