// The frame's checks before a port service connects: a disabled instance refuses, a missing one
// asks whether opening the port connects it.
#include "main_frame.h"

#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"
#include "qx_service.h"
#include "roles/profile_manager.h"
#include "spp_connect_on_open_dlg.h"

namespace {

// The upper 16 bits hold a string id and the lower 16 a second number. OnDoPopupNotification gets
// 50240 back by shifting right 16. As an int the value is negative, so it must be cast to unsigned
// before that shift.
enum : int { kAccessDeniedPopup = int(50240u << 16 | 10000u) };

} // namespace

// Returns 0 for a null service or a disabled instance, otherwise 1.
int CMainFrame::CheckPortInstance(CService* service, bool askWithoutInstance)
{
    if (!service)
        return 0;
    CQXProfileManager& manager = CQXProfileManager::Manager();
    const CQXProfileManager::Instance instance = manager.GetServiceInstance(
        service->m_address, _BtProfileType(ServiceClassToProfileType(service)), service->m_strName.GetString());
    if (instance) {
        _BtServiceConfig config;
        // Only a configuration that was read and says 0 refuses; a failed read falls through to 1,
        // as if enabled.
        if (manager.GetServiceConfiguration(instance->serviceId, &config) &&
            config.u32(_BtServiceConfig::kEnabled) == 0) {
            std::wstring port;
            manager.PM_GetLocalResourceName(instance->serviceId, port);
            service->m_strStatusText = port.c_str();
            PostPopupNotification(&service->m_strStatusText, kAccessDeniedPopup, nullptr);
            return 0;
        }
        return 1;
    }
    if (askWithoutInstance) {
        // These three values are copied before DoModal runs its message loop, because the service
        // is looked up again by them afterwards.
        const _BD_ADDR address = service->m_address;
        const WORD serviceClass = service->m_wServiceClass;
        const CString name = service->m_strName;
        CDlgSPPConnectOnOpen question(CWnd::FromHandle(GetRegisteredClientWindow()));
        // the service may be deleted while the question is open
        if (question.DoModal() == IDOK)
            if (CQXExplorerDoc* doc = GetActiveDoc())
                if (CService* now = doc->FindService(address, serviceClass, name))
                    now->m_dwReserved = 1;
    }
    // Declining the question still returns 1; only the m_dwReserved mark is left unset.
    return 1;
}

int CMainFrame::ConfirmConnectOnOpen(CService* service) { return CheckPortInstance(service, true); }

int CMainFrame::CheckPortService(CService* service) { return CheckPortInstance(service, false); }
