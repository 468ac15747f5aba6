#include "sync_library_session.h"

#include "roles/sync_glue.h"

namespace {

class SyncLibrarySession : public IQXSyncSession {
public:
    explicit SyncLibrarySession(const qxroles::SyncLibrary& api) : api_(api) {}
    // reports the cancellation (status 19) to the glue from inside this call
    void SetCancelFlag() override { (void)api_.set_cancel_flag(); }
    void ForceDisconnect() override { (void)api_.force_disconnect(); }
    // reports the cancellation (status 19) to the glue from inside this call when it is taken
    bool SetCancelFlagOf(int side) override { return api_.set_cancel_flag_of(side) != 0; }
    void ForceDisconnectOf(int side) override { (void)api_.force_disconnect_of(side); }
    void SetRemoteAddress(const _BD_ADDR& address) override { api_.set_remote_addr(address.addr); }
    bool ClientRequest(uint32_t itemTypes) override
    {
        return (itemTypes ? api_.sync_client_req_types(itemTypes) : api_.sync_client_req()) != 0;
    }
    int TakeRefusedItems() override { return api_.sync_client_refused(); }
    int ClientOutcome() override { return api_.sync_client_outcome(); }

private:
    const qxroles::SyncLibrary& api_;
};

} // namespace

std::unique_ptr<IQXSyncSession> MakeSyncLibrarySession(const qxroles::SyncLibrary* library)
{
    if (!library)
        return nullptr;
    return std::make_unique<SyncLibrarySession>(*library);
}
