#pragma once
// The 13 local profile servers that the profile manager creates at start-up, in that order:
// profile type, string id of the display name, built-in (English) name.

#include "afxwin.h"

#include <cstdint>

struct ProfileServerEntry {
    int32_t type;     // _BtProfileType
    uint32_t nameId;  // the display name in the string table
    CString name;     // the name the server is created under
};

constexpr int kProfileServerCount = 13;
extern const ProfileServerEntry g_ProfileServers[kProfileServerCount];
