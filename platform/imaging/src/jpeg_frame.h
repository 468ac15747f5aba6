#pragma once
// The frame header of a JPEG file: its width and height, read marker by marker from bytes in
// any chunking, without decoding anything. Platform-free.

#include <cstddef>
#include <cstdint>

namespace imaging {

class JpegFrameReader {
public:
    enum class State { WantStart, WantMarker, WantLength, InSegment, InFrame, Done, Invalid };

    // Takes the next bytes; returns the state after them.
    State feed(const uint8_t* data, size_t size);
    State state() const { return state_; }
    // Valid once Done.
    uint16_t width() const { return width_; }
    uint16_t height() const { return height_; }

private:
    void onByte(uint8_t byte);
    void onMarker(uint8_t marker);

    State state_ = State::WantStart;
    uint8_t seen_ = 0;        // bytes of the current field
    bool sawFF_ = false;
    uint8_t marker_ = 0;
    uint16_t length_ = 0;
    uint32_t remaining_ = 0;  // bytes of the segment still to pass
    uint8_t frame_[5] = {};   // precision, height, width
    uint16_t width_ = 0;
    uint16_t height_ = 0;
};

// The size of a whole JPEG in memory; false when its frame header cannot be read.
bool ReadJpegSize(const uint8_t* data, size_t size, uint16_t& width, uint16_t& height);

} // namespace imaging
