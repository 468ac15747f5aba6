// The frame-header reader: rows fed whole and byte by byte.

#include "jpeg_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using State = imaging::JpegFrameReader::State;

// Runs a table of byte sequences through JpegFrameReader, each once as a whole and once a byte at
// a time, and expects the same end state and size both ways. The rows cover headers that are
// found, input that is refused, and input that stops midway, where the reader stays in the state
// it had reached.
const struct {
    const char* name;
    Bytes in;
    State want;
    // Checked only for Done rows. The bytes hold height first: 0x01, 0xE0 is 480 and 0x02, 0x80 is
    // 640.
    uint16_t width, height;
} kCases[] = {
    {"baseline", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x01, 0xE0, 0x02, 0x80, 1, 1, 0x11, 0}, State::Done, 640, 480},
    {"after an APP0 segment and fill",
     {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xFF, 0xC2, 0, 11, 8, 0x0B, 0xB8, 0x0F, 0xA0, 1, 1, 0x11, 0},
     State::Done, 4000, 3000},
    {"huffman table is no frame", {0xFF, 0xD8, 0xFF, 0xC4, 0, 7, 8, 0, 1, 0, 1, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1}, State::Done, 1, 1},
    {"restart marker has no length", {0xFF, 0xD8, 0xFF, 0xD0, 0xFF, 0xC1, 0, 11, 8, 0, 2, 0, 3}, State::Done, 3, 2},
    {"no start of image", {0x89, 'P', 'N', 'G'}, State::Invalid, 0, 0},
    {"scan before the frame", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2}, State::Invalid, 0, 0},
    {"length below 2", {0xFF, 0xD8, 0xFF, 0xE1, 0, 1}, State::Invalid, 0, 0},
    // the height of 0 waits for a DNL segment
    {"height from DNL", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 0, 0, 5}, State::Invalid, 0, 0},
    {"frame too short", {0xFF, 0xD8, 0xFF, 0xC0, 0, 4, 8, 0}, State::Invalid, 0, 0},
    {"garbage between segments", {0xFF, 0xD8, 0x00, 0xFF, 0xC0}, State::Invalid, 0, 0},
    {"truncated in the frame", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0x01}, State::InFrame, 0, 0},
    {"truncated in a segment", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J'}, State::InSegment, 0, 0},
};

TEST(JpegFrameReader, WholeAndByteAtATime)
{
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Two readers, since one that is Done or Invalid ignores further bytes.
        imaging::JpegFrameReader whole, bytes;
        EXPECT_EQ(whole.feed(c.in.data(), c.in.size()), c.want);
        // Single-byte calls split each two-byte field and marker, so the reader must carry its
        // progress from call to call.
        for (uint8_t b : c.in)
            bytes.feed(&b, 1);
        EXPECT_EQ(bytes.state(), c.want);
        if (c.want == State::Done) {
            EXPECT_EQ(whole.width(), c.width);
            EXPECT_EQ(whole.height(), c.height);
            EXPECT_EQ(bytes.width(), c.width);
            EXPECT_EQ(bytes.height(), c.height);
        }
    }
}

} // namespace
