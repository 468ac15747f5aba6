#include "profile_server_table.h"

#include "bt_types.h"

const ProfileServerEntry g_ProfileServers[kProfileServerCount] = {
    {ProfScoAG, 61330, L"Sco Hands-free Audio"},
    {ProfScoHF, 61331, L"Sco Audio Gateway"},
    {ProfAvrcpTarget, 61332, L"AVRCP Target"},
    {ProfHcrpServer, 61333, L"HCRP Server"},
    {ProfSppServer, 61338, L"Serial Port A"},
    {ProfSppServer, 61339, L"Serial Port B"},
    {ProfA2dpSrc, 61328, L"A2DP Source"},
    {ProfA2dpSnk, 61329, L"A2DP Sink"},
    {ProfGroupNetwork, 61334, L"Group Network"},
    {ProfNetworkAccessPoint, 61335, L"Network Access Point"},
    {ProfPanUser, 61336, L"Personal Area Network User"},
    {ProfFaxServer, 61337, L"Fax Server"},
    {ProfAvrcpControl, 50068, L"AV Remote Control"},
};
