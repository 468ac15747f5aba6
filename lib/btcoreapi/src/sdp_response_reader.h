#pragma once
// Reads a complete SDP Service Search Attribute response (a sequence of attribute lists) into
// the steps the SDP client reports from: the known service classes and names of each record.

#include <cstddef>
#include <cstdint>
#include <vector>

struct SdpRecordStep {
    enum Kind { Class, Name, EndRecord } kind;
    uint16_t serviceClass;   // Class: a known class of the record's class id list
    const uint8_t* name;     // Name: the name's bytes inside the response, at most 128
    uint16_t nameLength;
    bool last;               // EndRecord: the response's last record
};

enum : uint16_t { SDP_ATTR_SERVICE_CLASS_ID_LIST = 0x0001, SDP_ATTR_SERVICE_NAME = 0x0100 };
enum : size_t { SDP_NAME_MAX = 128 };

// The 16-bit classes the client knows, in the order of its table.
extern const uint16_t kSdpKnownClasses[22];

// False on malformed data; the steps read before the fault are kept.
bool ReadSdpAttributeLists(const uint8_t* data, size_t size, std::vector<SdpRecordStep>& steps);
