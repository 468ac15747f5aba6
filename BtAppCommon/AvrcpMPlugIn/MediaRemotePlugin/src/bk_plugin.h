/*
 * One COM object serves two interfaces: the player controls it through IWMPPluginUI and reports to
 * it through IWMPEvents. Creation runs FinalConstruct, SetCore then connects or disconnects the
 * player, and FinalRelease undoes what is left. The play state is not kept here but in the machine
 * reached through Process(); the members hold the connection, the window and the end flag.
 */
#pragma once
// CBkPlugin: the hidden background plug-in the media player creates. It listens to the
// player's events, keeps the command window the main program sends its requests to, and turns
// both into the play-state machine's events.

#include "atl/com_object.h"
#include "mediaplayer/wmp_plugin_ui.h"

namespace mediaremote {

extern const CLSID CLSID_BkPlugin;

// ObjectRootBase comes last, after the two interfaces; atl::ComObject wraps this class to make the
// object that is actually created.
class CBkPlugin : public IWMPPluginUI, public IWMPEvents, public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces();
    // The class factory's entry point, named in the DLL's class table. It is unrelated to the
    // Create override below, which differs in its parameters.
    static HRESULT Create(IUnknown* outer, REFIID iid, void** object);
    // Runs once the object exists and before the player gets an interface from it.
    HRESULT FinalConstruct();
    void FinalRelease();

    // Blocks for two seconds when given a core; null disconnects and destroys the command window.
    HRESULT STDMETHODCALLTYPE SetCore(IWMPCore* core) override;
    // There is no user interface to create: sets *window to null and returns E_NOTIMPL.
    HRESULT STDMETHODCALLTYPE Create(HWND parent, HWND* window) override;
    HRESULT STDMETHODCALLTYPE Destroy() override;
    HRESULT STDMETHODCALLTYPE DisplayPropertyPage(HWND parent) override;
    // This plug-in has no properties, so both calls return E_NOTIMPL and leave their arguments
    // untouched.
    HRESULT STDMETHODCALLTYPE GetProperty(const WCHAR* name, VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE SetProperty(const WCHAR* name, const VARIANT* value) override;
    HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) override;

    void STDMETHODCALLTYPE OpenStateChange(LONG state) override;
    void STDMETHODCALLTYPE PlayStateChange(LONG state) override;
    // The empty handlers from here on exist because IWMPEvents is a complete interface and its
    // methods must be implemented; those events do not affect what the remote side is told.
    void STDMETHODCALLTYPE AudioLanguageChange(LONG) override {}
    void STDMETHODCALLTYPE StatusChange() override {}
    void STDMETHODCALLTYPE ScriptCommand(BSTR, BSTR) override {}
    void STDMETHODCALLTYPE NewStream() override {}
    void STDMETHODCALLTYPE Disconnect(LONG) override {}
    void STDMETHODCALLTYPE Buffering(VARIANT_BOOL) override {}
    void STDMETHODCALLTYPE Error() override {}
    void STDMETHODCALLTYPE Warning(LONG, LONG, BSTR) override {}
    void STDMETHODCALLTYPE EndOfStream(LONG) override {}
    // May arrive while paused or stopped too; the machine decides by its state which position is
    // sent.
    void STDMETHODCALLTYPE PositionChange(double old_position, double new_position) override;
    void STDMETHODCALLTYPE MarkerHit(LONG) override {}
    void STDMETHODCALLTYPE DurationUnitChange(LONG) override {}
    void STDMETHODCALLTYPE CdromMediaChange(LONG) override {}
    void STDMETHODCALLTYPE PlaylistChange(IDispatch *, WMPPlaylistChangeEventType) override {}
    void STDMETHODCALLTYPE CurrentPlaylistChange(WMPPlaylistChangeEventType) override {}
    void STDMETHODCALLTYPE CurrentPlaylistItemAvailable(BSTR) override {}
    void STDMETHODCALLTYPE MediaChange(IDispatch *item) override;
    void STDMETHODCALLTYPE CurrentMediaItemAvailable(BSTR) override {}
    void STDMETHODCALLTYPE CurrentItemChange(IDispatch *media) override;
    void STDMETHODCALLTYPE MediaCollectionChange() override {}
    void STDMETHODCALLTYPE MediaCollectionAttributeStringAdded(BSTR, BSTR) override {}
    void STDMETHODCALLTYPE MediaCollectionAttributeStringRemoved(BSTR, BSTR) override {}
    void STDMETHODCALLTYPE MediaCollectionAttributeStringChanged(BSTR, BSTR, BSTR) override {}
    void STDMETHODCALLTYPE PlaylistCollectionChange() override {}
    void STDMETHODCALLTYPE PlaylistCollectionPlaylistAdded(BSTR) override {}
    void STDMETHODCALLTYPE PlaylistCollectionPlaylistRemoved(BSTR) override {}
    void STDMETHODCALLTYPE PlaylistCollectionPlaylistSetAsDeleted(BSTR, VARIANT_BOOL) override {}
    // Covers shuffle and repeat alike: the settings are read anew, whichever mode the arguments
    // name.
    void STDMETHODCALLTYPE ModeChange(BSTR ModeName, VARIANT_BOOL value) override;
    void STDMETHODCALLTYPE MediaError(IDispatch *media) override;
    void STDMETHODCALLTYPE OpenPlaylistSwitch(IDispatch *) override {}
    void STDMETHODCALLTYPE DomainChange(BSTR) override {}
    void STDMETHODCALLTYPE SwitchedToPlayerApplication() override {}
    void STDMETHODCALLTYPE SwitchedToControl() override {}
    void STDMETHODCALLTYPE PlayerDockedStateChange() override {}
    void STDMETHODCALLTYPE PlayerReconnect() override {}
    void STDMETHODCALLTYPE Click(short, short, LONG, LONG) override {}
    void STDMETHODCALLTYPE DoubleClick(short, short, LONG, LONG) override {}
    void STDMETHODCALLTYPE KeyDown(short, short) override {}
    void STDMETHODCALLTYPE KeyPress(short) override {}
    void STDMETHODCALLTYPE KeyUp(short, short) override {}
    void STDMETHODCALLTYPE MouseDown(short, short, LONG, LONG) override {}
    void STDMETHODCALLTYPE MouseMove(short, short, LONG, LONG) override {}
    void STDMETHODCALLTYPE MouseUp(short, short, LONG, LONG) override {}

    // The command window's requests, on the player's thread.
    void OnCommand(const uint8_t* payload, size_t size);

private:
    // Must run before m_core is overwritten, or the old subscription and reference would be lost.
    void DropConnection();
    void CreateCommandWindow();
    // Shared by Destroy and FinalRelease; the work is done on the first call.
    void Finish();

    // Owned reference, taken in SetCore and released in DropConnection; null while no player is
    // connected.
    IWMPCore* m_core = nullptr;
    // Filled by Advise and needed to unsubscribe; zero while there is no subscription.
    DWORD m_cookie = 0;
    // Kept when one core replaces another, destroyed on a null core or at the end.
    HWND m_window = nullptr;
    bool m_finished = false;
};

} // namespace mediaremote
