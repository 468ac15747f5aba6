#include "client_fixture.h"
#include "testing/com_events.h"
#include "text_convert.h"
#include "whole_file.h"

#include "btcoreapi/btcore_seam.h"
#include "obex_file_lib.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>

namespace ftp::testing {

STDMETHODIMP EventLog::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* p, VARIANT*, EXCEPINFO*, UINT*)
{
    if (id == 1) {
        std::lock_guard<std::mutex> guard(lock_);
        ++progressCount;
        return S_OK;
    }
    std::string line;
    if (id == 2)
        line = "Complete(" + text::WideToUtf8(p->rgvarg[2].bstrVal ? p->rgvarg[2].bstrVal : L"") + "," +
               std::to_string(p->rgvarg[1].lVal) + "," + std::to_string(p->rgvarg[0].lVal) + ")";
    else
        line = "Status(" + std::to_string(p->rgvarg[0].lVal) + ")";
    if (onEvent)
        onEvent(line);
    Add(line);
    return S_OK;
}

bool EventLog::WaitFor(const std::string& line) { return WaitForAny({line}); }

bool EventLog::WaitForAny(const std::vector<std::string>& lines)
{
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, std::chrono::seconds(60), [&] {
        for (const auto& l : lines_)
            if (std::find(lines.begin(), lines.end(), l) != lines.end())
                return true;
        return false;
    });
}

std::wstring ModulePath()
{
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path = exe;
    return path.substr(0, path.rfind(L'\\') + 1) + L"FtpObject.dll";
}

namespace {

uint16_t StubAddDevice(const uint8_t*, uint32_t, uint32_t* handle)
{
    *handle = 7;
    return 0;
}

} // namespace

ClientFixture::ClientFixture()
{
    SetAddDeviceForTests(StubAddDevice);
    BtFxClientObject::Create(nullptr, IID_IBtFxClient, reinterpret_cast<void**>(&client));
    cookie = testing_support::AdviseEvents(client, DIID__IBtFxClientEvents, &log);
}

ClientFixture::~ClientFixture()
{
    if (client)
        client->Release();
    SetAddDeviceForTests(nullptr);
}

HRESULT ClientFixture::Connect(const std::wstring& peer)
{
    HMODULE library = LoadLibraryW(L"ObexFileLib.dll");
    auto setPeer = reinterpret_cast<decltype(&ObexStandIn_SetPeer)>(
        reinterpret_cast<void*>(GetProcAddress(library, MAKEINTRESOURCEA(ORD_ObexStandIn_SetPeer))));
    setPeer(7, peer.c_str());
    atl::Bstr dir(transfer);
    HRESULT hr = client->put_TransferDirectory(dir.Get());
    if (FAILED(hr))
        return hr;
    SAFEARRAY* address = nullptr;
    atl::SafeArrayFromBytes({1, 2, 3, 4, 5, 6}, &address);
    hr = client->Connect(&address);
    SafeArrayDestroy(address);
    return hr;
}

std::vector<std::wstring> ClientFixture::Names()
{
    std::vector<std::wstring> names;
    FTFileInfo info{};
    for (HRESULT hr = client->GetFirstFileInfo(&info); hr == S_OK; hr = client->GetNextFileInfo(&info)) {
        names.push_back(info.displayName);
        SysFreeString(info.displayName);
    }
    return names;
}

} // namespace ftp::testing
