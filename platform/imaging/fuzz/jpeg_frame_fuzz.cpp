// The frame-header reader on any bytes, whole and split in two at the first byte's value.
#include "jpeg_frame.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint16_t width = 0, height = 0;
    const bool whole = imaging::ReadJpegSize(data, size, width, height);
    const size_t split = size ? data[0] % (size + 1) : 0;
    imaging::JpegFrameReader reader;
    reader.feed(data, split);
    reader.feed(data + split, size - split);
    if (whole != (reader.state() == imaging::JpegFrameReader::State::Done) ||
        (whole && (reader.width() != width || reader.height() != height)))
        __builtin_trap();
    return 0;
}
