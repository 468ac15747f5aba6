#pragma once
// Which services the computer offers (server side) and which services of other devices the user
// may use (client side), as the installation decided: one REG_DWORD per class, named by the
// class's full UUID, under HKLM "SOFTWARE\Veltora\XP\Server" and "...\Client"; 1 means yes.

#include <afx.h>

// Reads one value (server key when server is true); false when the key or value is missing.
// The Windows builds read the registry; tests install a fake.
using ServiceValueReader = bool (*)(bool server, const wchar_t* valueName, DWORD& value);
void SetServiceValueReader(ServiceValueReader reader);
// The registry reader of the Windows builds (null in the host build).
ServiceValueReader RegistryServiceValueReader();

extern const wchar_t kServerServiceKey[];
extern const wchar_t kClientServiceKey[];

// "{0000XXXX-0000-1000-8000-00805F9B34FB}", as StringFromGUID2 writes the class's UUID.
CString ServiceValueName(WORD serviceClass);

BOOL ReadServiceSupportValue(BOOL server, WORD serviceClass);
void LoadServerServiceTable();
void LoadClientServiceTable();
BOOL IsServerServiceOffered(WORD serviceClass);
// By _BtProfileType (1 to 22).
BOOL IsServerServiceOfferedAt(int profileType);
BOOL IsClientServiceUsable(WORD serviceClass);

// The classes each table holds, in reading order (0x110E is never read: always 1).
extern const WORD kServerServiceClasses[19];
extern const WORD kClientServiceClasses[21];
