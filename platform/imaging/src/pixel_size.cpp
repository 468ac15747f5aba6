// GetPixelSize: the frame header read from the file's first bytes.
#include "imaging/imaging.h"
#include "jpeg_frame.h"

#include <filesystem>
#include <fstream>

// Feeds the file to a JpegFrameReader in 4096-byte chunks and stops as soon as the reader is Done
// or Invalid, so the picture data after the frame header is not read through. The outputs are
// written only on success.
extern "C" int GetPixelSize(const wchar_t* imagePath, int* width, int* height)
{
    if (!imagePath || !width || !height)
        return 0;
    std::ifstream in(std::filesystem::path(imagePath), std::ios::binary);
    if (!in)
        return 0;
    imaging::JpegFrameReader reader;
    char chunk[4096];
    while (reader.state() != imaging::JpegFrameReader::State::Done &&
           reader.state() != imaging::JpegFrameReader::State::Invalid && in) {
        // A short last chunk puts the stream in a failed state, yet its gcount() bytes are still
        // fed before the loop condition ends the loop.
        in.read(chunk, sizeof chunk);
        reader.feed(reinterpret_cast<const uint8_t*>(chunk), size_t(in.gcount()));
        if (in.gcount() == 0)
            break;
    }
    if (reader.state() != imaging::JpegFrameReader::State::Done)
        return 0;
    *width = reader.width();
    *height = reader.height();
    return 1;
}
