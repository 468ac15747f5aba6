#include "transfers/sync_frame.h"

#include "btcoreapi/app_debug.h"
#include "qx_device.h"
#include "qx_service.h"
#include "transfers_resource_ids.h"

#include <cstring>

namespace {

enum : WORD { kSyncClass = 0x1104 };

} // namespace

int CSyncFrame::SetSyncServiceConnected(const _BD_ADDR* address, int connected)
{
    if (!address)
        return -2;
    const _BD_ADDR copy = *address;
    if (!host_.HasDocument())
        return -1;
    CDevice* device = host_.FindDevice(copy);
    if (!device)
        return -2;
    if (CService* service = device->FindService(kSyncClass, CString()))
        service->m_bConnected = connected ? 1 : 0;
    host_.BroadcastDeviceSnapshot();
    return 0;
}

void CSyncFrame::SetPeer(const _BD_ADDR* address)
{
    hasPeer_ = address != nullptr;
    peer_ = address ? *address : _BD_ADDR{};
}

LRESULT CSyncFrame::OnSyncResponderConnected(const _BD_ADDR* address)
{
    ++sessionsTold_;
    SetPeer(address);
    asked_ = false;
    started_ = true;
    host_.RunningFlag() = 1;
    SetSyncServiceConnected(address, 1);
    if (host_.HasProgress())
        host_.ShowProgress();
    return 0;
}

LRESULT CSyncFrame::OnSyncResponderDisconnected(const _BD_ADDR* address)
{
    ++sessionsTold_;
    // the library ends a session whose connection failed without having started it
    const bool failed = asked_;
    const bool started = started_;
    asked_ = false;
    started_ = false;
    SetPeer(nullptr);
    SetSyncServiceConnected(address, 0);
    if (host_.HasDocument()) {
        host_.BroadcastDeviceSnapshot();
        host_.SaveDocument();
    }
    if (host_.HasProgress())
        host_.HideProgress();
    // a phone's session told started before this end goes on: it stays the one shown
    host_.RunningFlag() = serving_ ? 1 : 0;
    if (serving_)
        SetPeer(&servedPeer_);
    // refused items come again next session; the user learns why they are not there yet
    const int refused = host_.HasSession() ? host_.TakeRefusedItems() : 0;
    // a session that ended early is never taken for a completed one: the user learns it did
    // not complete, and why
    const int outcome = started && host_.HasSession() ? host_.ClientOutcome() : SyncFrameHost::kCompleted;
    if (failed)
        host_.Tell(IDS_SYNC_NOT_CONNECTED);
    else if (outcome == SyncFrameHost::kCancelled)
        host_.Tell(IDS_SYNC_CANCELLED);
    else if (outcome != SyncFrameHost::kCompleted)
        host_.Tell(IDS_SYNC_NOT_COMPLETED);
    else if (refused > 0)
        host_.TellCount(IDS_SYNC_ITEMS_REFUSED, refused);
    return 0;
}

void CSyncFrame::ServerStep(const _BD_ADDR* address, bool connected)
{
    ++sessionsTold_;
    serving_ = connected;
    servedPeer_ = connected && address ? *address : _BD_ADDR{};
    // a client session whose end is not told yet stays shown when a phone's ends
    const bool client = asked_ || started_;
    host_.RunningFlag() = connected || client ? 1 : 0;
    if (connected)
        SetPeer(address);
    else if (!client)
        SetPeer(nullptr);
    if (host_.HasDocument() && address)
        host_.SetLocalSyncServiceConnected(host_.FindDevice(*address), connected);
    host_.BroadcastDeviceSnapshot();
}

LRESULT CSyncFrame::OnSyncResponderServerConnected(const _BD_ADDR* address)
{
    ServerStep(address, true);
    return 0;
}

LRESULT CSyncFrame::OnSyncResponderServerDisconnected(const _BD_ADDR* address)
{
    ServerStep(address, false);
    return 0;
}

LRESULT CSyncFrame::OnSyncResponderStatus(WPARAM code)
{
    if (host_.HasProgress())
        host_.ProgressStatus(int32_t(code));
    return 0;
}

void CSyncFrame::OnCmdSync()
{
    AppDebugTraceA("%s(Line %d) \n", "CMainFrame::OnCmdSync", __LINE__);
    // a request that finds no service (gone with its device, or the list shows another view)
    // is not dropped unseen
    if (CService* service = host_.SelectedListService()) {
        StartClientSync(service->m_address);
    } else {
        AppDebugTraceA("sync: no service selected; nothing asked\n");
        host_.Tell(IDS_SYNC_NOT_CONNECTED);
    }
}

void CSyncFrame::StartClientSync(const _BD_ADDR& address, uint32_t itemTypes)
{
    if (!host_.HasSession()) {
        AppDebugTraceA("sync: the library is not loaded; nothing asked\n");
        host_.Tell(IDS_SYNC_NOT_CONNECTED);
        return;
    }
    // one synchronisation at a time, whichever side started it (a phone's shows no progress)
    if (host_.RunningFlag()) {
        RefuseWhileRunning();
        return;
    }
    AppDebugTraceA("sync: a client synchronisation asked\n");
    host_.SetRemoteAddress(address);
    // marked before the request: its connected step, should it come while the request runs,
    // finds the mark and clears it
    const bool wasAsked = asked_, hadPeer = hasPeer_;
    const _BD_ADDR oldPeer = peer_;
    asked_ = true;
    SetPeer(&address);
    // the library refuses too while a session it has not reported yet is being connected
    if (!host_.StartClientSync(itemTypes)) {
        asked_ = wasAsked;
        SetPeer(hadPeer ? &oldPeer : nullptr);
        RefuseWhileRunning();
    }
}

void CSyncFrame::RefuseWhileRunning() { host_.Tell(IDS_SYNC_RUNNING); }

void CSyncFrame::OnCmdCancelSync(const _BD_ADDR* device)
{
    if (!host_.HasSession() || !host_.RunningFlag())
        return;
    if (device && !(hasPeer_ && std::memcmp(peer_.addr, device->addr, 6) == 0)) {
        AppDebugTraceA("sync: a Cancel for another device than the session's; the session goes on\n");
        return;
    }
    // the session shown: the client's asked here until its end is told, else a phone's
    const SyncFrameHost::Side side = asked_ || started_ ? SyncFrameHost::kClientSide : SyncFrameHost::kServerSide;
    const unsigned session = sessionsTold_;
    host_.ClickOutlookPrompt();
    // the prompt's dismissal answers the messages sent meanwhile: a session whose end (and the
    // next one's start) was told there takes its Cancel with it
    if (session != sessionsTold_ || !host_.RunningFlag()) {
        AppDebugTraceA("sync: the session ended while its Cancel was given; nothing cancelled\n");
        return;
    }
    // the library reports the cancellation (status 19) from inside this call, and takes it
    // only while that side's session runs: another side's session that started since its end
    // (not told yet) keeps its transport
    if (host_.SetCancelFlag(side))
        host_.ForceDisconnect(side);
}
