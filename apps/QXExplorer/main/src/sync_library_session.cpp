#include "sync_library_session.h"

#include "sync/sync_api.h"

namespace {

class SyncLibrarySession : public IQXSyncSession {
public:
    // reports the cancellation (status 19) to the glue from inside this call
    void SetCancelFlag() override { set_cancel_flag(); }
    void ForceDisconnect() override { force_disconnect(); }
    void SetRemoteAddress(const _BD_ADDR& address) override { set_remote_addr(address.addr); }
    void ClientRequest() override { sync_client_req(); }
};

} // namespace

std::unique_ptr<IQXSyncSession> MakeSyncLibrarySession()
{
    return std::make_unique<SyncLibrarySession>();
}
