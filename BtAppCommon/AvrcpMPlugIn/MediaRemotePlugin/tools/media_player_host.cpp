// media_player_host.exe [--playing]: plays the media player's part for the plug-ins registered
// under HKLM "SOFTWARE\Microsoft\MediaPlayer\UIPlugins": creates each, hands it the core, and
// then plays its input lines, one at a time, answering "ok LINE" after each:
//     track NAME=VALUE|NAME=VALUE...   the current media item (fires CurrentItemChange)
//     state N                          the play state (fires PlayStateChange)
//     position SECONDS                 the position (fires PositionChange)
//     mode NAME 0|1                    a mode (fires ModeChange)
//     error                            fires MediaError
//     take / give                      SetCore(none) / SetCore(core)
//     window                           "window 1|0": the plug-in's command window exists
//     about                            DisplayPropertyPage (the About message)
// Every setMode the plug-in makes is printed as "setMode NAME 0|1". The input's end releases
// the plug-ins (SetCore(none) and Destroy first) and ends the program.
#include "main_window_records.h"
#include "mediaplayer/wmp_plugin_ui.h"

#include <olectl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The flush makes each line visible at once; stdout is buffered when it goes to a file, and a
// program waiting for an answer there would otherwise not see it.
void Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// The first call only measures, the second fills. The length is passed explicitly, so no
// terminating null is counted: one accented letter of one unit may become 2 bytes. Empty text
// gives 0 and so an empty string.
std::string Narrow(const std::wstring& text)
{
    std::string out;
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0, nullptr, nullptr);
    out.resize(size_t(bytes));
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], bytes, nullptr, nullptr);
    return out;
}

// The reverse of Narrow(), with the same two calls; the input lines are taken as UTF-8.
std::wstring Wide(const std::string& text)
{
    std::wstring out;
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), nullptr, 0);
    out.resize(size_t(units));
    MultiByteToWideChar(CP_UTF8, 0, text.c_str(), int(text.size()), &out[0], units);
    return out;
}

// The player's core with its controls, settings, current media and event connection point,
// all one object.
class PlayerCore : public IWMPCore, public IWMPControls, public IWMPSettings, public IWMPMedia,
                   public IConnectionPointContainer, public IConnectionPoint {
public:
    WMPPlayState state = wmppsStopped;
    double position = 0;
    // False until the first "track" line; get_currentMedia then has nothing to give.
    bool hasMedia = false;
    // Filled from the pairs of the last "track" line. Names are compared exactly, upper and lower
    // case included.
    std::map<std::wstring, std::wstring> info;
    std::map<std::wstring, bool> modes;
    // Owns one reference, taken in Advise and given back in Unadvise. It is null while nobody
    // listens, so Play() tests it before each event.
    IWMPEvents* sink = nullptr;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        // Each interface is a different base of the object with its own vtable, so the pointer has
        // to be cast to the very base asked for. IUnknown and IDispatch are reachable through
        // several bases; they always go through IWMPCore, because COM requires the same IUnknown
        // pointer for an object each time.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, IID_IWMPCore))
            *object = static_cast<IWMPCore*>(this);
        else if (IsEqualIID(iid, IID_IWMPControls))
            *object = static_cast<IWMPControls*>(this);
        else if (IsEqualIID(iid, IID_IWMPSettings))
            *object = static_cast<IWMPSettings*>(this);
        else if (IsEqualIID(iid, IID_IWMPMedia))
            *object = static_cast<IWMPMedia*>(this);
        else if (IsEqualIID(iid, IID_IConnectionPointContainer))
            *object = static_cast<IConnectionPointContainer*>(this);
        else if (IsEqualIID(iid, IID_IConnectionPoint))
            *object = static_cast<IConnectionPoint*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++refs_; }
    STDMETHODIMP_(ULONG) Release() override { return --refs_; } // lives for the program
    ULONG Refs() const { return refs_; }

    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        *count = 0;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    // Calls by name are not supported, so a plug-in has to use the interfaces directly.
    STDMETHODIMP Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        return E_NOTIMPL;
    }

    HRESULT STDMETHODCALLTYPE get_playState(WMPPlayState* value) override
    {
        *value = state;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_controls(IWMPControls** value) override
    {
        *value = this;
        // The caller gets a reference of its own and must release it, as with every interface
        // handed out here. One left over shows in the count printed at the end.
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_settings(IWMPSettings** value) override
    {
        *value = this;
        AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_currentMedia(IWMPMedia** value) override
    {
        *value = hasMedia ? static_cast<IWMPMedia*>(this) : nullptr;
        if (*value)
            AddRef();
        // S_FALSE passes SUCCEEDED, so a caller has to test the pointer as well before using it.
        return hasMedia ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE get_currentPosition(double* value) override
    {
        *value = position;
        return S_OK;
    }
    // A mode never set reads as off, since looking it up adds it as false. A null name counts as
    // an empty one.
    HRESULT STDMETHODCALLTYPE getMode(BSTR name, VARIANT_BOOL* value) override
    {
        *value = modes[name ? name : L""] ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE setMode(BSTR name, VARIANT_BOOL value) override
    {
        // The mode is stored and printed but no ModeChange is fired, unlike with the "mode" input
        // line; what is printed here is the plug-in's own request.
        modes[name ? name : L""] = value != VARIANT_FALSE;
        Print("setMode %s %d\n", Narrow(name ? name : L"").c_str(), value != VARIANT_FALSE ? 1 : 0);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE getItemInfo(BSTR name, BSTR* value) override
    {
        // find() and not the index operator, so that asking for a missing name does not add it. A
        // missing name gives a null string and E_INVALIDARG; a found one is a new BSTR that the
        // caller has to free.
        const auto found = info.find(name ? name : L"");
        *value = found == info.end() ? nullptr : SysAllocString(found->second.c_str());
        return found == info.end() ? E_INVALIDARG : S_OK;
    }

    // IConnectionPointContainer and IConnectionPoint: one events interface, one sink.
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override
    {
        *point = nullptr;
        // Only the player's events interface has a connection point; for any other the pointer
        // stays null.
        if (!IsEqualIID(iid, IID_IWMPEvents))
            return CONNECT_E_NOCONNECTION;
        *point = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        *iid = IID_IWMPEvents;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        *container = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP Advise(IUnknown* unknown, DWORD* cookie) override
    {
        // There is room for one sink, so a second Advise is refused until Unadvise has cleared the
        // first. That is also why the cookie can be a constant 1.
        if (sink)
            return CONNECT_E_ADVISELIMIT;
        // The pointer is stored straight into `sink`, along with the reference QueryInterface
        // adds.
        if (FAILED(unknown->QueryInterface(IID_IWMPEvents, reinterpret_cast<void**>(&sink))))
            return CONNECT_E_CANNOTCONNECT;
        *cookie = 1;
        Print("advise\n");
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        // Refuses a foreign cookie and a second Unadvise, either of which would otherwise release
        // a sink that is not there or not the caller's.
        if (cookie != 1 || !sink)
            return CONNECT_E_NOCONNECTION;
        sink->Release();
        sink = nullptr;
        Print("unadvise\n");
        return S_OK;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

    // The methods from here on only have to exist, because the class could not be instantiated
    // with pure virtual ones left. They leave their output parameters untouched; a plug-in that
    // comes to rely on one needs a real answer here.
    HRESULT STDMETHODCALLTYPE close() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_URL(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_URL(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_openState(WMPOpenState *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_currentMedia(IWMPMedia *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_mediaCollection(IWMPMediaCollection **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_playlistCollection(IWMPPlaylistCollection **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_versionInfo(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE launchURL(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_network(IWMPNetwork **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_currentPlaylist(IWMPPlaylist **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_currentPlaylist(IWMPPlaylist *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_cdromCollection(IWMPCdromCollection **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_closedCaption(IWMPClosedCaption **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_isOnline(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Error(IWMPError **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_status(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_isAvailable(BSTR, VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE play() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE stop() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE pause() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE fastForward() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE fastReverse() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_currentPosition(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_currentPositionString(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE next() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE previous() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE currentItem(IWMPMedia **) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_currentItem(IWMPMedia *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_currentMarker(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_currentMarker(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE playItem(IWMPMedia *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_autoStart(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_autoStart(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_baseURL(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_baseURL(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_defaultFrame(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_defaultFrame(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_invokeURLs(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_invokeURLs(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_mute(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_mute(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_playCount(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_playCount(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_rate(double *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_rate(double) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_balance(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_balance(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_volume(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_volume(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_enableErrorDialogs(VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_enableErrorDialogs(VARIANT_BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_isIdentical(IWMPMedia *, VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_sourceURL(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_name(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE put_name(BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_imageSourceWidth(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_imageSourceHeight(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_markerCount(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE getMarkerTime(LONG, double *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE getMarkerName(LONG, BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_duration(double *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_durationString(BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_attributeCount(LONG *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE getAttributeName(LONG, BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE setItemInfo(BSTR, BSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE getItemInfoByAtom(LONG, BSTR *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE isMemberOf(IWMPPlaylist *, VARIANT_BOOL *) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE isReadOnlyItem(BSTR, VARIANT_BOOL *) override { return E_NOTIMPL; }

private:
    // Starts at 1 for the program's own hold, so a final count of 1 means that every reference
    // handed out has come back.
    ULONG refs_ = 1;
};

// A plain pointer: copying the struct adds no reference. The one from CoCreateInstance is given
// back once, at the end of wmain.
struct Plugin {
    std::wstring name;
    IWMPPluginUI* ui = nullptr;
};

std::vector<Plugin> CreatePlugins()
{
    std::vector<Plugin> plugins;
    HKEY key = nullptr;
    // Without the key there are no plug-ins, and the host still plays its lines.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kWmpUiPluginsKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return plugins;
    wchar_t name[256];
    // The subkeys are named by class id. The index rises until the call fails, which it does after
    // the last one.
    for (DWORD i = 0; RegEnumKeyW(key, i, name, 256) == ERROR_SUCCESS; ++i) {
        CLSID clsid;
        // A subkey whose name is no class id is passed over without a line.
        if (FAILED(CLSIDFromString(name, &clsid)))
            continue;
        Plugin plugin{name};
        const HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IWMPPluginUI,
                                            reinterpret_cast<void**>(&plugin.ui));
        Print("plugin %s create 0x%08lX\n", Narrow(name).c_str(), hr);
        // A failed creation is printed but not kept, so the loops over the plug-ins can use `ui`
        // without testing it.
        if (SUCCEEDED(hr))
            plugins.push_back(plugin);
    }
    RegCloseKey(key);
    return plugins;
}

constexpr UINT kInputLine = WM_APP + 1;
constexpr UINT kInputEnd = WM_APP + 2;

// Runs on the main thread, and each event is a direct call that returns before "ok" is printed.
// The core is changed before the event is fired, so a plug-in that asks back from inside its
// handler gets the new values. An unknown verb does nothing and is answered too.
void Play(PlayerCore& core, std::vector<Plugin>& plugins, const std::string& line)
{
    const size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    // A line without a space is all verb, with an empty rest.
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (verb == "track") {
        core.hasMedia = true;
        // Names the new track does not give must not keep the old track's values.
        core.info.clear();
        size_t start = 0;
        // For "Title=Song|duration=10" the bar is at 10, so the first pair is "Title=Song" and the
        // next starts at 11; no further bar is found and the loop ends after "duration=10". An
        // empty rest makes one empty pass and gives a media item without details. Only the first
        // equals sign splits, so a value may contain more.
        while (start <= rest.size()) {
            const size_t bar = rest.find('|', start);
            const std::string pair = rest.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
            const size_t equals = pair.find('=');
            if (equals != std::string::npos)
                core.info[Wide(pair.substr(0, equals))] = Wide(pair.substr(equals + 1));
            if (bar == std::string::npos)
                break;
            start = bar + 1;
        }
        if (core.sink) {
            core.sink->CurrentItemChange(static_cast<IWMPMedia*>(&core));
            core.sink->MediaChange(static_cast<IWMPMedia*>(&core));
        }
    } else if (verb == "state") {
        // Text that is no number gives 0.
        core.state = WMPPlayState(std::atoi(rest.c_str()));
        if (core.sink)
            core.sink->PlayStateChange(core.state);
    } else if (verb == "position") {
        const double old = core.position;
        core.position = std::strtod(rest.c_str(), nullptr);
        if (core.sink)
            core.sink->PositionChange(old, core.position);
    } else if (verb == "mode") {
        const size_t gap = rest.find(' ');
        const std::wstring name = Wide(rest.substr(0, gap));
        // Only "1" turns the mode on; a missing value or any other text turns it off.
        core.modes[name] = gap != std::string::npos && rest.substr(gap + 1) == "1";
        BSTR mode = SysAllocString(name.c_str());
        if (core.sink)
            core.sink->ModeChange(mode, core.modes[name] ? VARIANT_TRUE : VARIANT_FALSE);
        // An input BSTR stays the caller's, so it is freed here after the call.
        SysFreeString(mode);
    } else if (verb == "error") {
        if (core.sink)
            core.sink->MediaError(static_cast<IWMPMedia*>(&core));
    } else if (verb == "take" || verb == "give") {
        // SetCore runs before Print writes its result, so the "advise" or "unadvise" it causes
        // stands above the "setcore" line.
        for (Plugin& p : plugins)
            Print("setcore 0x%08lX\n", p.ui->SetCore(verb == "give" ? static_cast<IWMPCore*>(&core) : nullptr));
    } else if (verb == "window") {
        Print("window %d\n", FindWindowW(kMediaPlayerWindowName, kMediaPlayerWindowName) ? 1 : 0);
    } else if (verb == "about") {
        // Does not return until the plug-in's message box is closed. The next input line should
        // wait for the answer, because the box's own message loop does not hand posted thread
        // messages to the loop in wmain.
        for (Plugin& p : plugins)
            Print("about 0x%08lX\n", p.ui->DisplayPropertyPage(nullptr));
    }
    Print("ok %s\n", line.c_str());
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Declared before the plug-ins are created, so it outlives their use of it.
    PlayerCore core;
    for (int i = 1; i < argc; ++i)
        if (std::wstring(argv[i]) == L"--playing")
            core.state = wmppsPlaying;
    // A single-threaded apartment suits a plug-in registered with the Apartment model: its object
    // is created and called directly on this thread.
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    std::vector<Plugin> plugins = CreatePlugins();
    for (Plugin& p : plugins)
        Print("setcore 0x%08lX\n", p.ui->SetCore(&core));

    // the player's thread keeps its messages flowing: the plug-in's window lives on it
    const DWORD mainThread = GetCurrentThreadId();
    MSG message;
    // Makes Windows create this thread's message queue. Until it exists, PostThreadMessageW fails,
    // and the reader could start posting at once.
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    // fgets blocks, so the input is read on a second thread, which touches neither the core nor
    // the plug-ins and only posts to the main one.
    std::thread reader([mainThread] {
        // A line of more than 4095 characters would arrive as several.
        char line[4096];
        while (std::fgets(line, sizeof line, stdin)) {
            std::string text = line;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
                text.pop_back();
            // The string now belongs to the message; the main loop takes it over in a unique_ptr.
            PostThreadMessageW(mainThread, kInputLine, 0, reinterpret_cast<LPARAM>(new std::string(text)));
        }
        // Posted messages keep their order, so every line before the end is played first.
        PostThreadMessageW(mainThread, kInputEnd, 0, 0);
    });
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; both end the loop. Requests that
    // another process sends to the plug-in's window are also delivered inside this call.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // Messages posted to the thread have no window. The test keeps apart a window's own
        // message that happens to have the same number, whose lParam would be no string.
        if (message.hwnd == nullptr && message.message == kInputLine) {
            std::unique_ptr<std::string> line(reinterpret_cast<std::string*>(message.lParam));
            Play(core, plugins, *line);
            continue;
        }
        if (message.hwnd == nullptr && message.message == kInputEnd)
            break;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // After kInputEnd the reader has nothing left to do, so this returns at once; the thread must
    // be joined before its object is destroyed.
    reader.join();
    // as the player shuts a plug-in down: the core taken away first
    for (Plugin& p : plugins) {
        p.ui->SetCore(nullptr);
        p.ui->Destroy();
        // Prints the count Release returns, which is 0 when nothing else holds the plug-in.
        Print("release %lu\n", p.ui->Release());
    }
    // Read after all plug-ins are released, when only the program's own reference should be left.
    Print("core references %lu\n", core.Refs());
    CoUninitialize();
    return 0;
}
