#pragma once
// The Basic Imaging numbers both ends read: the three targets, the object types, the imaging
// headers, the Application Parameters tags and the responses imaging adds. BipApi and the
// simulated imaging responder name them from here.

#include <cstdint>

namespace bipwire {

// Image Push E33D9545-8374-4AD7-9EC5-C16BE31EDE8E
inline constexpr uint8_t kImagePushTarget[16] = {0xE3, 0x3D, 0x95, 0x45, 0x83, 0x74, 0x4A, 0xD7,
                                                 0x9E, 0xC5, 0xC1, 0x6B, 0xE3, 0x1E, 0xDE, 0x8E};
// Image Pull 8EE9B3D0-4608-11D5-841A-0002A5325B4E
inline constexpr uint8_t kImagePullTarget[16] = {0x8E, 0xE9, 0xB3, 0xD0, 0x46, 0x08, 0x11, 0xD5,
                                                 0x84, 0x1A, 0x00, 0x02, 0xA5, 0x32, 0x5B, 0x4E};
// Remote Camera 947E7420-4608-11D5-841A-0002A5325B4E
inline constexpr uint8_t kRemoteCameraTarget[16] = {0x94, 0x7E, 0x74, 0x20, 0x46, 0x08, 0x11, 0xD5,
                                                    0x84, 0x1A, 0x00, 0x02, 0xA5, 0x32, 0x5B, 0x4E};

// Types, sent with their terminating NUL.
inline constexpr char kTypePrefix[] = "x-bt/img-";
inline constexpr char kTypeImage[] = "x-bt/img-img";
inline constexpr char kTypeThumbnail[] = "x-bt/img-thm";
inline constexpr char kTypeListing[] = "x-bt/img-listing";
inline constexpr char kTypeProperties[] = "x-bt/img-properties";
inline constexpr char kTypeMonitoring[] = "x-bt/img-monitoring";
inline constexpr char kTypeCapabilities[] = "x-bt/img-capabilities";

enum : uint8_t {
    HI_IMG_HANDLE = 0x30,      // unicode: 7 digits and a terminator
    HI_IMG_DESCRIPTION = 0x71, // byte sequence: an XML descriptor
};

// Application Parameters tags.
enum : uint8_t {
    TAG_NB_RETURNED_HANDLES = 1,   // 2 bytes, most significant first
    TAG_LIST_START_OFFSET = 2,     // 2 bytes
    TAG_LATEST_CAPTURED_IMAGES = 3, // 1 byte
    TAG_STORE_FLAG = 10,           // 1 byte
};

enum : uint8_t {
    RSP_ACCEPTED = 0x22,
    RSP_NOT_AUTHORITATIVE = 0x23,
    RSP_NO_CONTENT = 0x24,
    RSP_RESET_CONTENT = 0x25, // what the responder's abort answers
    RSP_PARTIAL_CONTENT = 0x26, // a PutImage whose thumbnail is wanted
};

// An image handle: 7 decimal digits.
enum { HANDLE_DIGITS = 7 };

} // namespace bipwire
