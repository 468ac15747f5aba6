/*
 * Routes the frame's calls to the Bluetooth stack, the shell, the timer queue and the profile
 * servers through one table of replaceable functions. RealCalls builds the table with the working
 * versions, Installed keeps the single copy in use, and callers reach it through
 * CurrentFrameCalls. SetFrameCalls puts substitutes in place and ResetFrameCalls takes them out
 * again. PimLinkExport stands apart from the table and looks up functions in PimLink.dll.
 */
#include "frame_calls.h"

#include "device_view_dlg.h"
#include "frame_stack.h"
#include "main_frame.h"
#include "registered_messages.h"

#include "btcoreapi/app_debug.h"
#include "btcoreapi/bt_hfg.h"
#include "btcoreapi/bt_sec.h"
#include "roles/profile_manager.h"
#include "roles/security.h"
#include "btcoreapi/bt_me.h"
#include "roles/bt_management.h"
#include "roles/handsfree_ag.h"
#include "seams/clock.h"
#include "stack/stack_threads.h"
#include "transfers/sync_frame.h"

#include <shellapi.h>

#include <string>
#include <mutex>

// Returns null if either the library or the export is missing, so callers must test the result
// before casting and calling it.
FARPROC PimLinkExport(const char* name)
{
    // The load is tried once, on the first call. A failure is remembered as well: later calls
    // return null without trying again.
    static HMODULE module = [] {
        wchar_t path[MAX_PATH] = {};
        const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring file(path, length);
        // Keeps the folder of the running program: for C:\Apps\main.exe the last backslash is at
        // index 7, so 8 characters, C:\Apps\, remain before the library name is added. The full
        // path keeps LoadLibrary from searching other folders for the library.
        file = file.substr(0, file.find_last_of(L'\\') + 1) + L"PimLink.dll";
        return ::LoadLibraryW(file.c_str());
    }();
    return module ? ::GetProcAddress(module, name) : nullptr;
}

namespace {

// The periodic inquiry's timer: the discovery itself runs on the GUI thread, asked as the
// bring-up's inquiry at start-up asks, with the window as lParam.
void CALLBACK PeriodicInquiryCallback(void* frame, BOOLEAN)
{
    ::PostMessageW(static_cast<HWND>(frame), WM_COMMAND, 32820, reinterpret_cast<LPARAM>(frame));
}

// Returns a fresh table on each call, which lets SetFrameCalls and ResetFrameCalls start from the
// working versions whatever is installed. The lambdas capture nothing and look up the frame or the
// role object when they are called.
FrameCalls RealCalls()
{
    FrameCalls calls;
    calls.enableGlobalHandlerUnregister = [] { return BTME_EnableGlobalHandlerUnregister(); };
    calls.isGlobalHandlerUnregisterEnabled = [] { return BTME_IsGlobalHandlerUnregisterEnabled(); };
    calls.sendHciCommand = [](uint16_t opcode, const uint8_t* parms, uint8_t length) {
        return CBtManagement::Instance().SendHciCommand(opcode, parms, length, nullptr);
    };
    calls.shellExecute = [](HWND owner, const wchar_t* verb, const wchar_t* file, const wchar_t* parameters, int show) {
        return ::ShellExecuteW(owner, verb, file, parameters, nullptr, show);
    };
    calls.playerMetadata = [](const uint8_t* data, size_t size) {
        // the player data kept by the AV remote control role, then forwarded by the handler of
        // WM_AVRCP_PLAYBACK_INFO_INCOMING inside the plug-in's send
        auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
        if (!frame || !frame->Stack())
            return;
        // Stored before the message is sent, because the message carries no data of its own.
        // SendMessage returns only when the handler has finished.
        frame->Stack()->Avrcp().StorePlayerData(data, size);
        frame->SendMessageW(regmsg::Number(regmsg::Id::WM_AVRCP_PLAYBACK_INFO_INCOMING), 0, 0);
    };
    calls.chooseDevice = [](HWND owner, _BD_ADDR& address) {
        return ChooseDeviceForAddin(dynamic_cast<CMainFrame*>(AfxGetMainWnd()), owner, address);
    };
    calls.startClientSync = [](const _BD_ADDR& address, uint32_t itemTypes) {
        auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd());
        // Without a main frame or a synchronisation library the request is traced and dropped; the
        // caller gets no result to test.
        if (!frame || !frame->m_pSync) {
            AppDebugTrace(L"[commands] client synchronisation: no synchronisation library\n");
            return;
        }
        frame->Sync().StartClientSync(address, itemTypes);
    };
    calls.pushContact = [](const std::string& entryId, const std::function<bool(_BD_ADDR&)>& chooseDevice) {
        if (auto* frame = dynamic_cast<CMainFrame*>(AfxGetMainWnd()))
            frame->PushContact(entryId, chooseDevice);
    };
    calls.setGatewayIndicator = [](uint32_t indicator, uint32_t value) {
        qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
        // Without a gateway channel there is nothing to address, so the call ends before the stack
        // is touched.
        if (gateway.State() == qxroles::HFSTATE_NONE) {
            AppDebugTrace(L"[commands] gateway indicator %u = %u: no audio gateway channel\n", indicator, value);
            return;
        }
        // Held until the lambda ends, so it covers the stack call; being recursive, it may already
        // be held by this thread. Indicator and value are narrowed to a byte and must fit 0 to
        // 255: 300 would arrive as 44.
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        (void)BTHFG_SetIndicatorValue(gateway.Channel(), uint8_t(indicator), uint8_t(value));
    };
    calls.disconnectGatewayAudio = [] {
        qxroles::CQXHandsfree_AG& gateway = qxroles::CQXHandsfree_AG::Gateway();
        if (gateway.State() == qxroles::HFSTATE_NONE) {
            AppDebugTrace(L"[commands] gateway audio: no audio gateway channel\n");
            return;
        }
        std::lock_guard<std::recursive_mutex> guard(CBtManagement::Instance().StackCallLock());
        (void)BTHFG_DisconnectAudioLink(gateway.Channel());
    };
    calls.checkRadioFeature = [](uint8_t feature) { return BTME_CheckRadioFeature(feature); };
    calls.setBondingMode = [](uint8_t mode) { BTSEC_SetBondingMode(mode); };
    calls.setAuthRequirements = [](uint8_t requirements) { BTSEC_SetAuthRequirements(requirements); };
    calls.securityMode3 = [](bool on, uint32_t encryption) {
        // Switching on and off must name the same handler, so it is fetched before the choice.
        // `encryption` matters only when switching on.
        _BtHandler* handler = TheSecurity().Handler();
        if (on)
            BTSEC_EnableSecurityMode3(handler, encryption);
        else
            BTSEC_DisableSecurityMode3(handler);
    };
    calls.createInquiryTimer = [](HWND frame, uint32_t periodMs) {
        HANDLE timer = nullptr;
        // The period is also the first delay: with 60000 the first inquiry comes after a minute,
        // not at once. The callback runs on a thread-pool thread, which is why it only posts to
        // the window. The caller owns the handle and ends it with deleteInquiryTimer; null means
        // that no timer was created.
        return ::CreateTimerQueueTimer(&timer, nullptr, &PeriodicInquiryCallback, frame, periodMs, periodMs,
                                       WT_EXECUTEDEFAULT)
                   ? timer
                   : nullptr;
    };
    calls.changeInquiryTimer = [](HANDLE timer, uint32_t periodMs) {
        // Sets the due time as well as the period, so a change starts the wait afresh. The null
        // queue, here and on deletion, is the default one the timer was created in.
        return ::ChangeTimerQueueTimer(nullptr, timer, periodMs, periodMs) != FALSE;
    };
    // waits for a callback that is running (it only posts): without the wait the timer goes all
    // the same but the call answers ERROR_IO_PENDING, and the frame would keep a dead handle
    calls.deleteInquiryTimer = [](HANDLE timer) {
        // Must not be called from the timer's own callback, which would then wait for itself to
        // end.
        return ::DeleteTimerQueueTimer(nullptr, timer, INVALID_HANDLE_VALUE) != FALSE;
    };
    calls.switchProfileServer = [](int profileType, bool enable) {
        CQXProfileManager& manager = CQXProfileManager::Manager();
        const uint32_t server = manager.PM_GetServerId(_BtProfileType(profileType), L"");
        if (enable)
            manager.EnableService(server, false);
        else
            manager.DisableService(server);
    };
    return calls;
}

// A function-local static is built on first use, so the table is ready even for a caller that runs
// during static initialisation.
FrameCalls& Installed()
{
    static FrameCalls calls = RealCalls();
    return calls;
}

} // namespace

FrameCalls& CurrentFrameCalls() { return Installed(); }

// Entries left empty in `calls` keep their working versions, so a substitute table need only fill
// what it replaces. A new member of FrameCalls needs its own test here, or its substitute is
// silently ignored.
void SetFrameCalls(const FrameCalls& calls)
{
    // Starts from the working versions, not from the installed table, so calls don't add up:
    // replacing sendHciCommand and then, in a second call, shellExecute leaves only shellExecute
    // replaced.
    FrameCalls merged = RealCalls();
    if (calls.enableGlobalHandlerUnregister)
        merged.enableGlobalHandlerUnregister = calls.enableGlobalHandlerUnregister;
    if (calls.isGlobalHandlerUnregisterEnabled)
        merged.isGlobalHandlerUnregisterEnabled = calls.isGlobalHandlerUnregisterEnabled;
    if (calls.sendHciCommand)
        merged.sendHciCommand = calls.sendHciCommand;
    if (calls.shellExecute)
        merged.shellExecute = calls.shellExecute;
    if (calls.playerMetadata)
        merged.playerMetadata = calls.playerMetadata;
    if (calls.chooseDevice)
        merged.chooseDevice = calls.chooseDevice;
    if (calls.startClientSync)
        merged.startClientSync = calls.startClientSync;
    if (calls.pushContact)
        merged.pushContact = calls.pushContact;
    if (calls.setGatewayIndicator)
        merged.setGatewayIndicator = calls.setGatewayIndicator;
    if (calls.disconnectGatewayAudio)
        merged.disconnectGatewayAudio = calls.disconnectGatewayAudio;
    if (calls.checkRadioFeature)
        merged.checkRadioFeature = calls.checkRadioFeature;
    if (calls.setBondingMode)
        merged.setBondingMode = calls.setBondingMode;
    if (calls.setAuthRequirements)
        merged.setAuthRequirements = calls.setAuthRequirements;
    if (calls.securityMode3)
        merged.securityMode3 = calls.securityMode3;
    if (calls.createInquiryTimer)
        merged.createInquiryTimer = calls.createInquiryTimer;
    if (calls.changeInquiryTimer)
        merged.changeInquiryTimer = calls.changeInquiryTimer;
    if (calls.deleteInquiryTimer)
        merged.deleteInquiryTimer = calls.deleteInquiryTimer;
    if (calls.switchProfileServer)
        merged.switchProfileServer = calls.switchProfileServer;
    // Assigns into the existing object, so references obtained earlier from CurrentFrameCalls see
    // the new entries.
    Installed() = merged;
}

void ResetFrameCalls() { Installed() = RealCalls(); }

int WaitForGlobalHandlerUnregister()
{
    // The table is read anew whenever the condition is evaluated, so a substitute installed during
    // the wait takes effect.
    return WaitForHandlerUnregister([] { return CurrentFrameCalls().isGlobalHandlerUnregisterEnabled(); });
}

