#pragma once
// The USB stack's hub and host-controller control codes and the byte layouts of their records
// (packed, little-endian), as the USB controller reset reads them and the stand-in writes them.

#include <cstdint>

namespace devenv::usb {

enum : uint32_t {
    kGetRootHubName = 0x220408,      // on a host controller
    kGetNodeInformation = 0x220408,  // on a hub
    kGetNodeConnectionInformation = 0x22040C,
    kGetNodeConnectionName = 0x220414,
    kGetNodeConnectionDriverKeyName = 0x220420,
    kGetNodeConnectionInformationEx = 0x220448,
};

// USB_ROOT_HUB_NAME: the bytes the whole record needs, then the name (UTF-16, terminated).
enum : uint32_t { kRootHubNameActualLength = 0, kRootHubNameText = 4, kRootHubNameQueryBytes = 6 };

// USB_NODE_INFORMATION: node type, then the hub descriptor (its port count at 6) and the
// bus-powered flag; 76 bytes.
enum : uint32_t { kNodeType = 0, kNodeHubPortCount = 6, kNodeInformationBytes = 76 };

// USB_NODE_CONNECTION_INFORMATION and its _EX form (same offsets; the _EX form has the speed
// where the plain one has the low-speed flag): the port, the device descriptor at 4, the
// current configuration value, whether a hub is attached, the connection status, then pipes.
enum : uint32_t {
    kConnectionIndex = 0,
    kConnectionDeviceDescriptor = 4,
    kConnectionCurrentConfiguration = 22,
    kConnectionDeviceIsHub = 24,
    kConnectionDeviceAddress = 25,
    kConnectionOpenPipes = 27,
    kConnectionStatus = 31,
    kConnectionHeaderBytes = 35,
    kConnectionBufferBytes = 365,  // room for 30 pipes of 11 bytes
};
enum : uint32_t { kNoDeviceConnected = 0, kDeviceConnected = 1 };

// USB_NODE_CONNECTION_NAME and USB_NODE_CONNECTION_DRIVERKEY_NAME: the port, the bytes the whole
// record needs, then the name (UTF-16, terminated).
enum : uint32_t { kNameConnectionIndex = 0, kNameActualLength = 4, kNameText = 8, kNameQueryBytes = 10 };

} // namespace devenv::usb
