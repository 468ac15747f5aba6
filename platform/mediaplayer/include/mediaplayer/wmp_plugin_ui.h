#pragma once
// The media player's UI plug-in interface and its registration values, as the player's SDK
// documents them; the player's object model (IWMPCore, IWMPEvents, ...) comes from <wmp.h>.

#include <windows.h>
#include <ole2.h>
#include <wmp.h>

// {4C5E8F9F-AD3E-4bf9-9753-FCD30D6D38DD}
const IID IID_IWMPPluginUI = {0x4C5E8F9F, 0xAD3E, 0x4bf9, {0x97, 0x53, 0xFC, 0xD3, 0x0D, 0x6D, 0x38, 0xDD}};

struct IWMPPluginUI : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetCore(IWMPCore* core) = 0;
    virtual HRESULT STDMETHODCALLTYPE Create(HWND parent, HWND* window) = 0;
    virtual HRESULT STDMETHODCALLTYPE Destroy() = 0;
    virtual HRESULT STDMETHODCALLTYPE DisplayPropertyPage(HWND parent) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetProperty(const WCHAR* name, VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetProperty(const WCHAR* name, const VARIANT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE TranslateAccelerator(MSG* message) = 0;
};

// Where the player finds its plug-ins: one key per class id, with FriendlyName, Description
// and the DWORD Capabilities.
constexpr const wchar_t* kWmpUiPluginsKey = L"SOFTWARE\\Microsoft\\MediaPlayer\\UIPlugins";
// Posted to every top-level window when plug-ins come or go, so a running player rereads them.
constexpr const char* kWmpPluginAddRemoveMessage = "WMPlayer_PluginAddRemove";

enum : DWORD {
    PLUGIN_TYPE_BACKGROUND = 0x00000001,
    PLUGIN_FLAGS_HIDDEN = 0x02000000,
    PLUGIN_FLAGS_INSTALLAUTORUN = 0x40000000,
    PLUGIN_FLAGS_HASPROPERTYPAGE = 0x80000000,
};
