#pragma once
// Bit writer and reader of a frame's join field, scale factors and samples, most
// significant bit first. The reader never touches a byte past its end.

#include <cstdint>

namespace sbc {
// local to each file, as the helpers of sbc_internal.h
namespace {

class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : out_(out) {}

    // count at most 16
    void Put(uint32_t value, int count) { PutFitting(value & ((1u << count) - 1), count); }

    // value below 2^count, count at most 32
    void PutFitting(uint32_t value, int count)
    {
        pending_ = pending_ << count | value;
        held_ += count;
        if (held_ >= 32) {
            held_ -= 32;
            uint32_t word = uint32_t(pending_ >> held_);
            out_[0] = uint8_t(word >> 24);
            out_[1] = uint8_t(word >> 16);
            out_[2] = uint8_t(word >> 8);
            out_[3] = uint8_t(word);
            out_ += 4;
        }
    }

    // Writes what is held, the last byte padded with zero bits.
    void Finish()
    {
        for (; held_ >= 8; held_ -= 8)
            *out_++ = uint8_t(pending_ >> (held_ - 8));
        if (held_)
            *out_++ = uint8_t(pending_ << (8 - held_));
        held_ = 0;
    }

private:
    uint8_t* out_;
    uint64_t pending_ = 0;
    int held_ = 0;
};

class BitReader {
public:
    BitReader(const uint8_t* data, uint32_t bytes, uint32_t skipBits)
        : data_(data), endBit_(bytes * 8), position_(skipBits) {}

    uint32_t Get(int count)
    {
        uint32_t value = 0;
        while (count > 0 && position_ < endBit_) {
            uint32_t byte = data_[position_ >> 3];
            int offset = int(position_ & 7);
            int take = 8 - offset < count ? 8 - offset : count;
            value = value << take | ((byte >> (8 - offset - take)) & ((1u << take) - 1));
            position_ += uint32_t(take);
            count -= take;
        }
        return value << count;
    }

private:
    const uint8_t* data_;
    uint32_t endBit_;
    uint32_t position_;
};

} // namespace
} // namespace sbc
