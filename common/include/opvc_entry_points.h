#pragma once
// The vCard bridges' entry points, bound by name by the object-push front end: VCardBridge
// (Outlook contacts) and VCardBridgeOE (the Outlook Express address book, which also gives
// the user's own card). Texts are wide; a text handed out is the bridge's new[] array and
// the caller frees it with delete[]. Results: 0 success, 1 end of the listing,
// E_UNEXPECTED (0x8000FFFF) for every failure.

#include <cstdint>

namespace opvc {

using Initialize = int (*)(const wchar_t* folder);
using Uninitialize = int (*)();
using GetContact = int (*)(wchar_t** entryId, wchar_t** fullName);
using ImportVCard = int (*)(const wchar_t* fileName);
using ExportVCard = int (*)(const wchar_t* entryId, wchar_t** fileName);
using ExportMyVCard = int (*)(int reserved, wchar_t** fileName);

constexpr const char* kInitialize = "OPvCInitialize";
constexpr const char* kUninitialize = "OPvCUninitialize";
constexpr const char* kGetFirstContact = "OPvCGetFirstContact";
constexpr const char* kGetNextContact = "OPvCGetNextContact";
constexpr const char* kImportVCard = "OPvCImportVCard";
constexpr const char* kExportVCard = "OPvCExportVCard";
constexpr const char* kExportMyVCard = "OPvCExportMyVCard";

constexpr int kEndOfList = 1;
constexpr int kUnexpected = int(0x8000FFFF);

// A received file the bridges read: no more than the inbox takes.
constexpr uint64_t kMaxCardFileBytes = 64u * 1024 * 1024;

} // namespace opvc
