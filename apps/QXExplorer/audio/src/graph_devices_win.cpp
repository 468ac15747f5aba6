#include "graph_devices_win.h"

#include "btcoreapi/app_debug.h"
#include "seams/clock.h"

#include <cstdarg>
#include <cstdio>

namespace qxaudio {

void GraphLog(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    AppDebugTraceA("%s", line);
}

HRESULT BindDeviceByName(const GUID& category, const std::function<bool(const std::wstring&)>& matches,
                         IBaseFilter** filter)
{
    ICreateDevEnum* devices = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_ALL, IID_ICreateDevEnum,
                                  reinterpret_cast<void**>(&devices));
    if (FAILED(hr))
        return hr;
    IEnumMoniker* monikers = nullptr;
    hr = devices->CreateClassEnumerator(category, &monikers, 0);
    devices->Release();
    if (hr != S_OK || !monikers)
        return S_FALSE;
    HRESULT result = S_FALSE;
    IMoniker* moniker = nullptr;
    while (result == S_FALSE && monikers->Next(1, &moniker, nullptr) == S_OK) {
        IPropertyBag* bag = nullptr;
        if (SUCCEEDED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, reinterpret_cast<void**>(&bag)))) {
            VARIANT name;
            VariantInit(&name);
            if (SUCCEEDED(bag->Read(L"FriendlyName", &name, nullptr)) && name.vt == VT_BSTR && name.bstrVal &&
                matches(name.bstrVal)) {
                GraphLog("Found %ls \n", name.bstrVal);
                result = moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter));
            }
            VariantClear(&name);
            bag->Release();
        }
        moniker->Release();
    }
    monikers->Release();
    return result;
}

HRESULT RunUntilRunning(IMediaControl* control)
{
    HRESULT hr = E_FAIL;
    for (int calls = 0; calls < 10; ++calls) {
        hr = control->Run();
        seams::SleepMs(1000);
        if (hr == S_OK)
            break;
    }
    GraphLog("******run %d******", int(hr));
    return hr;
}

} // namespace qxaudio
