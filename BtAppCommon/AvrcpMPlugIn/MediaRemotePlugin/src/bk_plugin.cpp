/*
 * Connects the media player to the play-state machine. SetCore takes the player's core, subscribes
 * to its events and opens the window that receives the main program's requests; the event handlers
 * and OnCommand turn what arrives into PlayerEvent values for Process().machine. Mode changes and
 * media errors bypass the machine and go straight to the sender. The machine starts in
 * FinalConstruct, before a core exists, and is finished once, from Destroy or FinalRelease,
 * whichever comes first.
 */
#include "bk_plugin.h"

#include "plugin_process.h"
#include "resource_ids.h"

#include "main_window_records.h"
#include "mediaremote/player_values.h"
#include "seams/clock.h"

#include "atl/com_module.h"

namespace mediaremote {

// {DF090889-1C59-4839-93CC-821A0E161F65}
const CLSID CLSID_BkPlugin = {0xDF090889, 0x1C59, 0x4839, {0x93, 0xCC, 0x82, 0x1A, 0x0E, 0x16, 0x1F, 0x65}};

namespace {

// Used twice: after the player hands over its core, and before answering a request that asks to
// sleep first.
constexpr uint32_t kHandOverWaitMs = 2000;

LRESULT CALLBACK CommandWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Null until CreateCommandWindow stores the pointer, so messages sent during CreateWindowExW
    // get the default handling.
    auto* plugin = reinterpret_cast<CBkPlugin*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (plugin && message == WM_COPYDATA) {
        // the main program's buffer: cbData bytes and no more
        const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        // At least one byte is required because OnCommand reads payload[0] before it checks the
        // size. The buffer is valid just for this message, so it is handled before returning.
        if (copy && copy->lpData && copy->cbData >= 1)
            plugin->OnCommand(static_cast<const uint8_t*>(copy->lpData), copy->cbData);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

const atl::InterfaceEntry* CBkPlugin::Interfaces()
{
    // QueryInterface answers from this table; the null row ends it. CastTo adjusts the pointer to
    // the right base, as the two interfaces sit at different offsets in the object.
    static const atl::InterfaceEntry entries[] = {
        {&IID_IWMPPluginUI, atl::CastTo<CBkPlugin, IWMPPluginUI>},
        {&IID_IWMPEvents, atl::CastTo<CBkPlugin, IWMPEvents>},
        {nullptr, nullptr},
    };
    return entries;
}

HRESULT CBkPlugin::Create(IUnknown* outer, REFIID iid, void** object)
{
    return atl::ComObject<CBkPlugin>::Create(outer, iid, object);
}

HRESULT CBkPlugin::FinalConstruct()
{
    // Brings the machine to STOPPED, so that it accepts events by the time SetCore subscribes; in
    // UNKNOWN it would drop them.
    Process().machine.Start();
    return S_OK;
}

void CBkPlugin::Finish()
{
    if (m_finished)
        return;
    // Set before the machine runs, so a second call, such as FinalRelease after Destroy, does not
    // clear the remote side again.
    m_finished = true;
    Process().machine.Finish();
}

void CBkPlugin::FinalRelease()
{
    Finish();
    DropConnection();
    // The window holds a raw pointer to this object, so it must go before the object's memory
    // does. DestroyWindow works just on the thread that created the window.
    if (m_window) {
        DestroyWindow(m_window);
        m_window = nullptr;
    }
}

// Undoes SetCore's subscription and gives the core back; does nothing without a core, so it can be
// called repeatedly.
void CBkPlugin::DropConnection()
{
    if (!m_core)
        return;
    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_core->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(IID_IWMPEvents, &point))) {
            point->Unadvise(m_cookie);
            point->Release();
        }
        container->Release();
    }
    m_cookie = 0;
    // The shared player access is detached from the core before this object's own reference is
    // released.
    Process().player.SetCore(nullptr);
    m_core->Release();
    m_core = nullptr;
}

void CBkPlugin::CreateCommandWindow()
{
    HINSTANCE instance = atl::Module::Instance().Handle();
    WNDCLASSW windowClass = {};
    windowClass.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = CommandWindowProcedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kMediaPlayerWindowName;
    // a class registered by an earlier start is reused
    RegisterClassW(&windowClass);
    // A zero-size popup without WS_VISIBLE stays off the screen. It is still a top-level window,
    // which FindWindow can locate by class or title; a message-only window would not be found that
    // way.
    m_window = CreateWindowExW(WS_EX_TOOLWINDOW, kMediaPlayerWindowName, nullptr, WS_POPUP, -10, -10, 0, 0, nullptr,
                               nullptr, instance, nullptr);
    if (!m_window)
        return;
    // From here on the window procedure can reach the plug-in. If creation failed above, the
    // plug-in runs without commands and the next SetCore with a core tries again.
    SetWindowLongPtrW(m_window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowTextW(m_window, kMediaPlayerWindowName);
}

HRESULT CBkPlugin::SetCore(IWMPCore* core)
{
    // A new core replaces the old one, and a null core means the player is leaving; in both cases
    // the old subscription ends first.
    DropConnection();
    if (!core) {
        if (m_window) {
            DestroyWindow(m_window);
            m_window = nullptr;
        }
        return S_OK;
    }
    m_core = core;
    m_core->AddRef();
    Process().player.SetCore(m_core);
    // EarlyPlayCheck measures from this tick, so it is taken before the wait: a play found below
    // already counts about 2000 ms.
    Process().values.startTickMs = seams::NowMs();
    seams::SleepMs(kHandOverWaitMs);

    IConnectionPointContainer* container = nullptr;
    if (SUCCEEDED(m_core->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)))) {
        IConnectionPoint* point = nullptr;
        if (SUCCEEDED(container->FindConnectionPoint(IID_IWMPEvents, &point))) {
            // Subscribing comes before the play state is read, so a change in between arrives as
            // an event instead of being lost.
            point->Advise(static_cast<IWMPEvents*>(this), &m_cookie);
            point->Release();
        }
        container->Release();
    }
    if (!m_window)
        CreateCommandWindow();
    Process().machine.SendSettings();
    WMPPlayState state = wmppsUndefined;
    m_core->get_playState(&state);
    Log("Metadata Initialize newState: %d\n", int(state));
    // Playback that began before the subscription raises no change event, so the play is
    // dispatched here. If get_playState fails, state stays wmppsUndefined and nothing is sent.
    if (state == wmppsPlaying)
        Process().machine.Dispatch(PlayerEvent{EVENT_PLAY});
    return S_OK;
}

HRESULT CBkPlugin::Create(HWND, HWND* window)
{
    if (window)
        *window = nullptr;
    return E_NOTIMPL;
}

HRESULT CBkPlugin::Destroy()
{
    // The remote side is cleared here although the call reports E_NOTIMPL; the core and the window
    // stay until SetCore(nullptr) or FinalRelease.
    Finish();
    return E_NOTIMPL;
}

HRESULT CBkPlugin::DisplayPropertyPage(HWND parent)
{
    HINSTANCE instance = atl::Module::Instance().Handle();
    MSGBOXPARAMSW box = {};
    box.cbSize = sizeof box;
    box.hwndOwner = parent;
    box.hInstance = instance;
    box.lpszText = MAKEINTRESOURCEW(IDS_ABOUT_TEXT);
    box.lpszCaption = MAKEINTRESOURCEW(IDS_ABOUT_CAPTION);
    // MB_USERICON makes the box take lpszIcon, and the text, caption and icon ids are looked up in
    // hInstance, so that must be this DLL.
    box.dwStyle = MB_USERICON;
    box.lpszIcon = MAKEINTRESOURCEW(IDI_PLUGIN);
    MessageBoxIndirectW(&box);
    return S_OK;
}

HRESULT CBkPlugin::GetProperty(const WCHAR*, VARIANT*) { return E_NOTIMPL; }
HRESULT CBkPlugin::SetProperty(const WCHAR*, const VARIANT*) { return E_NOTIMPL; }
HRESULT CBkPlugin::TranslateAccelerator(MSG*) { return E_NOTIMPL; }

void CBkPlugin::OnCommand(const uint8_t* payload, size_t size)
{
    Log("Metadata MsgWindowProc event = %d\n", int(payload[0]));
    PlayerEvent event;
    bool sleepFirst = false;
    if (!ReadMetadataEvent(payload, size, &event, &sleepFirst))
        return;
    // The wait happens inside the window message, so the main program's SendMessage is held up for
    // these two seconds too.
    if (sleepFirst)
        seams::SleepMs(kHandOverWaitMs);
    Process().machine.Dispatch(event);
}

void CBkPlugin::OpenStateChange(LONG state) { Log("Metadata OpenStateChange state:%d\n", int(state)); }

void CBkPlugin::PlayStateChange(LONG state)
{
    Log("Metadata newState: %s\n", PlayStateName(state));
    // Ready counts as stopped. Other states, such as buffering or transitioning, send nothing and
    // leave the machine where it is.
    if (state == wmppsPlaying)
        Process().machine.Dispatch(PlayerEvent{EVENT_PLAY});
    else if (state == wmppsStopped || state == wmppsReady)
        Process().machine.Dispatch(PlayerEvent{EVENT_STOP});
    else if (state == wmppsPaused)
        Process().machine.Dispatch(PlayerEvent{EVENT_PAUSE});
}

void CBkPlugin::PositionChange(double, double)
{
    Log("Metadata PositionChange.\n");
    PlayerEvent event{EVENT_POSITION};
    // The handler's own arguments are ignored; position and length are read from the player. The
    // machine forwards these values while PLAYING and reads them afresh in STOPPED and PAUSED.
    Process().player.ReadPosition(&event.position, &event.length);
    Process().machine.Dispatch(event);
}

void CBkPlugin::MediaChange(IDispatch*) { Log("Metadata MediaChange.\n"); }

void CBkPlugin::CurrentItemChange(IDispatch*)
{
    Log("Metadata CurrentItemChange.\n");
    Process().machine.Dispatch(PlayerEvent{EVENT_CURRENT_ITEM});
}

void CBkPlugin::ModeChange(BSTR, VARIANT_BOOL)
{
    const std::array<uint8_t, 4> settings = Process().player.ReadSettings();
    Log("Metadata ModeChange.\n");
    // Settings do not depend on the play state, so they go out without a dispatch.
    Process().sender.SendPlayerSettings(settings);
}

// Reports the error but leaves the machine's state unchanged, so the next player event is handled
// as if no error had come.
void CBkPlugin::MediaError(IDispatch*) { Process().sender.SendPlayStatus(AVRCP_PLAY_ERROR); }

} // namespace mediaremote
