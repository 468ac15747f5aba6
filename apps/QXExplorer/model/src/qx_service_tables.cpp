#include "qx_service_tables.h"

#include "btcoreapi/app_debug.h"

#include <cstdio>

const wchar_t kServerServiceKey[] = L"SOFTWARE\\Veltora\\XP\\Server";
const wchar_t kClientServiceKey[] = L"SOFTWARE\\Veltora\\XP\\Client";

const WORD kServerServiceClasses[19] = {0x111F, 0x1112, 0x111E, 0x1108, 0x110C, 0x110E, 0x1126,
                                        0x1101, 0x110A, 0x110B, 0x1117, 0x1116, 0x1115, 0x1111,
                                        0x111B, 0x1105, 0x1106, 0x1118, 0x1104};
const WORD kClientServiceClasses[21] = {0x1124, 0x1101, 0x1111, 0x1103, 0x110A, 0x110B, 0x110C,
                                        0x110E, 0x111E, 0x111F, 0x1108, 0x1112, 0x1117, 0x1116,
                                        0x1115, 0x1126, 0x1104, 0x1105, 0x1106, 0x111B, 0x1118};

namespace {

ServiceValueReader g_reader = RegistryServiceValueReader();
DWORD g_server[19];
DWORD g_client[21];

template <size_t N>
void LoadTable(DWORD (&flags)[N], const WORD (&classes)[N], BOOL server)
{
    for (DWORD& flag : flags)
        flag = 0;
    for (size_t i = 0; i < N; ++i)
        flags[i] = classes[i] == 0x110E ? 1 : ReadServiceSupportValue(server, classes[i]);
}

template <size_t N>
BOOL Flag(const DWORD (&flags)[N], const WORD (&classes)[N], WORD serviceClass)
{
    for (size_t i = 0; i < N; ++i)
        if (classes[i] == serviceClass)
            return flags[i] ? TRUE : FALSE;
    return FALSE;
}

} // namespace

void SetServiceValueReader(ServiceValueReader reader) { g_reader = reader; }

CString ServiceValueName(WORD serviceClass)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-0000-1000-8000-00805F9B34FB}", unsigned(serviceClass));
    return CString(text);
}

BOOL ReadServiceSupportValue(BOOL server, WORD serviceClass)
{
    AppDebugTraceA("GUID %x BOOL %d\r\n", unsigned(serviceClass), server ? 1 : 0);
    DWORD value = 0;
    if (!g_reader || !g_reader(server != FALSE, ServiceValueName(serviceClass).GetString(), value))
        return FALSE;
    return value == 1 ? TRUE : FALSE;
}

void LoadServerServiceTable() { LoadTable(g_server, kServerServiceClasses, TRUE); }

void LoadClientServiceTable() { LoadTable(g_client, kClientServiceClasses, FALSE); }

BOOL IsServerServiceOffered(WORD serviceClass) { return Flag(g_server, kServerServiceClasses, serviceClass); }

BOOL IsServerServiceOfferedAt(int profileType)
{
    switch (profileType) {
    case 1: return IsServerServiceOffered(0x1101);
    case 4: return IsServerServiceOffered(0x110A);
    case 5: return IsServerServiceOffered(0x110B);
    case 6: return IsServerServiceOffered(0x110C);
    case 8: return IsServerServiceOffered(0x1115);
    case 9: return IsServerServiceOffered(0x1117);
    case 10: return IsServerServiceOffered(0x1116);
    case 12: return IsServerServiceOffered(0x111F) || IsServerServiceOffered(0x1112);
    case 13: return IsServerServiceOffered(0x111E);
    case 14: return IsServerServiceOffered(0x1126);
    case 15: return IsServerServiceOffered(0x1111);
    case 22: return IsServerServiceOffered(0x110E);
    default: return FALSE;
    }
}

BOOL IsClientServiceUsable(WORD serviceClass) { return Flag(g_client, kClientServiceClasses, serviceClass); }
