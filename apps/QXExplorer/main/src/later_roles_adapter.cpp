#include "later_roles_adapter.h"

#include "frame_stack.h"
#include "main_frame.h"

#include "profiles/profile_events.h"
#include "roles/profile_manager.h"

LaterRolesAdapter::LaterRolesAdapter(CFrameStack& stack) : stack_(stack), avrcp_(stack.Avrcp()) {}

qxroles::OwnerWindow LaterRolesAdapter::GetRegisteredClientWindow()
{
    return qxroles::OwnerWindow(stack_.Frame().GetRegisteredClientWindow());
}

bool LinkStateAdapter::ServerPeerMatches(unsigned short serviceClass, const _BD_ADDR& address)
{
    return CQXProfileManager::Manager().PM_ServerPeerMatches(serviceClass, address);
}

bool LinkStateAdapter::IsInstanceConnected(const CService& service)
{
    return CQXProfileManager::Manager().PM_IsInstanceConnected(qxprofiles::RemoteOf(service));
}
