#pragma once
// The stamp file of one Windows Calendar event, in the save folder: the event's last
// modification time and the text it had then, so that the time survives from one use of
// the store to the next while the text stays the same.
//   offset 0   DATE of the last modification, UTC (IEEE double, little-endian)
//   offset 8   uint32 length n of the text
//   offset 12  n bytes of the event's own text, narrow, no terminator

#include "byte_layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace eventstamp {

enum : size_t { kDateOffset = 0, kLengthOffset = 8, kTextOffset = 12 };
using StampHeader = bytes::Record<kTextOffset>;
static_assert(StampHeader::size() == 12, "stamp header is 12 bytes");

// The stamp file's name in the save folder for an event's UID. A UID that is a plain file
// name and no name of the folder's own files stands as it is; any other (separators, "..",
// a drive, a device name, over 511 bytes narrow) gets a name derived from it; an empty UID
// has no stamp file (empty result).
std::wstring StampFileName(const std::wstring& uid);

std::vector<uint8_t> EncodeStamp(double date, const std::string& text);
// True when the file holds exactly this text; its date then goes to `date`. A file shorter
// than its length field holds another text.
bool StampHolds(const std::vector<uint8_t>& file, const std::string& text, double& date);

} // namespace eventstamp
