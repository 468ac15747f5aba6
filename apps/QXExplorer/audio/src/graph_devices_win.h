#pragma once
// What both graphs share: binding the first device of a DirectShow category whose friendly
// name matches, and the steps of running a built graph.

#include <dshow.h>

#include <functional>
#include <string>

namespace qxaudio {

// Binds the first moniker of the category whose friendly name `matches` accepts. S_FALSE when
// none does (or the category is empty), else the binding's result.
HRESULT BindDeviceByName(const GUID& category, const std::function<bool(const std::wstring&)>& matches,
                         IBaseFilter** filter);

// IMediaControl::Run, each call followed by a second's wait, until it answers S_OK (at most
// ten calls); the last answer.
HRESULT RunUntilRunning(IMediaControl* control);

template <class T> void ReleaseAndClear(T*& p)
{
    if (p)
        p->Release();
    p = nullptr;
}

void GraphLog(const char* format, ...);

} // namespace qxaudio
