#pragma once
// The test exports of the stand-in PimLink.dll over FakePim (fake_pimlink_dll.cpp), by name:
// a test that runs the real sync.dll sets the stores' folder, changes the PC's store and counts
// what a synchronisation brought.

#include <cstdint>

namespace fakepimlink {

// The folder of the LUID tables and device records ("GetTemplatePath").
using SetFolder = void (*)(const char* folder);
constexpr const char* kSetFolder = "FakePimSetFolder";
// An item added on the PC since the store's last time stamp.
using Add = void (*)(uint32_t itemType, const char* text);
constexpr const char* kAdd = "FakePimAdd";
// The items of a store whose text holds needle.
using Count = int (*)(uint32_t itemType, const char* needle);
constexpr const char* kCount = "FakePimCount";

} // namespace fakepimlink
