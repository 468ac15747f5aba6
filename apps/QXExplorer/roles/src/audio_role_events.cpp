/*
 * Helpers for the audio roles: trace lines, the choice and posting of owner-window messages, and
 * the search for a role's SCO endpoint by the server name the profile manager gives.
 */
#include "roles/audio_role_events.h"

#include "roles/profile_manager.h"
#include "roles/role_log.h"

#include <memory>

namespace qxroles {

void LogRoleEvent(const char* handler, unsigned event, BtStatus status, uint8_t error)
{
    if (handler)
        RoleLog("%s Event(%u), Status(%s) ", handler, event, StatusName(status).c_str());
    RoleLog("Error(%s) \n", ErrorText(error).c_str());
}

void LogScoServerSwitch(const char* role, uint32_t enabled)
{
    RoleLog("%s::%s\n", role, enabled ? "OnSCOEnabled" : "OnSCODisabled");
}

regmsg::Id LinkGoneMessage(uint32_t state, uint8_t error, regmsg::Id disconnected, regmsg::Id connected)
{
    // A link that fails before it is up counts as a failed connect: CONNECTING with error 4 gives
    // the connected id, while CONNECTED with error 4, or CONNECTING with 0, gives the disconnected
    // one.
    return error != 0 && (state == HFSTATE_INCOMING || state == HFSTATE_CONNECTING) ? connected : disconnected;
}

void PostAddressToOwner(OwnerWindow window, regmsg::Id message, uintptr_t wParam, const _BD_ADDR& address)
{
    if (window)
        PostToOwner(window, message, wParam, std::make_unique<Posted<_BD_ADDR>>(address));
}

std::wstring ScoServerEndpoint(_BtProfileType type)
{
    std::wstring name;
    CQXProfileManager::Manager().GetServerResourceName(type, name);
    return name;
}

bool ScoEndpointPresent(std::mutex& lock, std::atomic<uint32_t>& present, std::wstring& name,
                        std::vector<std::wstring>& renders, _BtProfileType type)
{
    std::lock_guard<std::mutex> guard(lock);
    // Only success is remembered; a missing endpoint is searched for again on the next call.
    if (present)
        return true;
    if (name.empty())
        name = ScoServerEndpoint(type);
    if (name.empty() || !FindScoRenderDevice(name, renders))
        return false;
    present = 1;
    return true;
}

} // namespace qxroles
