#include "jpeg_frame.h"

namespace imaging {

namespace {

enum : uint8_t { SOI = 0xD8, EOI = 0xD9, SOS = 0xDA, TEM = 0x01, RST0 = 0xD0, RST7 = 0xD7 };

// Start-of-frame markers: C0 to CF but DHT (C4), JPG (C8) and DAC (CC).
bool IsFrame(uint8_t marker) { return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC; }

} // namespace

JpegFrameReader::State JpegFrameReader::feed(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size && state_ != State::Done && state_ != State::Invalid; ++i)
        onByte(data[i]);
    return state_;
}

void JpegFrameReader::onByte(uint8_t byte)
{
    switch (state_) {
    case State::WantStart:
        // FF D8
        if (seen_ == 0) {
            state_ = byte == 0xFF ? State::WantStart : State::Invalid;
            seen_ = 1;
        } else {
            state_ = byte == SOI ? State::WantMarker : State::Invalid;
            seen_ = 0;
        }
        break;
    case State::WantMarker:
        if (!sawFF_) {
            // only a marker may follow a segment
            if (byte != 0xFF)
                state_ = State::Invalid;
            sawFF_ = true;
        } else if (byte != 0xFF) { // FF FF is fill
            sawFF_ = false;
            onMarker(byte);
        }
        break;
    case State::WantLength:
        length_ = uint16_t(length_ << 8 | byte);
        if (++seen_ < 2)
            break;
        seen_ = 0;
        // the length counts itself
        if (length_ < 2) {
            state_ = State::Invalid;
            break;
        }
        remaining_ = length_ - 2u;
        if (IsFrame(marker_)) {
            state_ = remaining_ < sizeof frame_ ? State::Invalid : State::InFrame;
        } else {
            state_ = remaining_ ? State::InSegment : State::WantMarker;
        }
        break;
    case State::InSegment:
        if (--remaining_ == 0)
            state_ = State::WantMarker;
        break;
    case State::InFrame:
        frame_[seen_++] = byte;
        if (seen_ < sizeof frame_)
            break;
        height_ = uint16_t(frame_[1] << 8 | frame_[2]);
        width_ = uint16_t(frame_[3] << 8 | frame_[4]);
        // a height of 0 is given later by a DNL segment, which this reader does not follow
        state_ = width_ && height_ ? State::Done : State::Invalid;
        break;
    case State::Done:
    case State::Invalid:
        break;
    }
}

void JpegFrameReader::onMarker(uint8_t marker)
{
    marker_ = marker;
    if (marker == TEM || (marker >= RST0 && marker <= RST7))
        return; // no length
    if (marker == SOI || marker == EOI || marker == SOS) {
        // a second start, the end or the scan before any frame header
        state_ = State::Invalid;
        return;
    }
    length_ = 0;
    seen_ = 0;
    state_ = State::WantLength;
}

bool ReadJpegSize(const uint8_t* data, size_t size, uint16_t& width, uint16_t& height)
{
    JpegFrameReader reader;
    if (reader.feed(data, size) != JpegFrameReader::State::Done)
        return false;
    width = reader.width();
    height = reader.height();
    return true;
}

} // namespace imaging
