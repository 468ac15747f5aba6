#pragma once
// The Basic Imaging XML documents the responder sends: capabilities, the listing's handles
// descriptor, the images listing and an image's properties. Platform-free.

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace bip {

// Both sent with their terminating NUL (436 and 70 bytes).
const std::string& CapabilitiesDocument();
const std::string& HandlesDescriptor();

struct ListedImage {
    std::string handle;   // 7 digits
    bool examined = true; // false: its file could not be examined
    int64_t created = 0;  // seconds since 1970, UTC
    int64_t modified = 0;
};

// The largest listing: its length travels in 16 bits.
enum : size_t { kMaxListingBytes = 65535 };

// The images listing the request's parameters select; returned is the response's
// NbReturnedHandles: the number of images when nbReturnedHandles is 0 (no entries are written),
// else the number of entries written. Never more entries than fit kMaxListingBytes.
std::string ImagesListing(const std::vector<ListedImage>& images, uint16_t nbReturnedHandles, uint16_t listStartOffset,
                          uint8_t latestCapturedImages, uint16_t& returned);

std::string ImageProperties(const std::string& handle, int width, int height, uint64_t size);

// YYYYMMDDTHHMMSSZ
std::string UtcStamp(int64_t seconds);

} // namespace bip
