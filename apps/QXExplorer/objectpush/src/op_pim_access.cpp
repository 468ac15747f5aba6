#include "objectpush/op_profile.h"

#include "btcoreapi/app_debug.h"
#include "objectpush/op_host.h"
#include "opvc_entry_points.h"
#include "qx_texts.h"

namespace {

std::wstring Formatted(unsigned id, const std::wstring& value)
{
    std::wstring text = OpText(id);
    const size_t at = text.find(L"%s");
    if (at != std::wstring::npos)
        text.replace(at, 2, value);
    return text;
}

void Show(const std::wstring& text)
{
    CurrentOpHost().ShowMessage(nullptr, text, OpText(IDS_OP_HINT), MB_OK | MB_ICONINFORMATION | MB_TOPMOST);
}

} // namespace

std::wstring CQXPushObjectProfile::BridgeFileName(bool outlook, bool outlookExpress)
{
    if (outlookExpress)
        return L"VCardBridgeOE.dll";
    return outlook ? L"VCardBridge.dll" : L"";
}

std::wstring CQXPushObjectProfile::BridgePath(const std::wstring& fileName)
{
    // by full path from the program's folder: a bare name would search folders a planted
    // library could sit in
    return CurrentOpHost().ProgramFolder() + fileName;
}

HRESULT CQXPushObjectProfile::LoadPIMAccessDll(HMODULE& module, std::wstring& folder)
{
    module = nullptr;
    const OpSettings settings = CurrentOpHost().Settings();
    folder = settings.inbox;
    if (folder.empty()) {
        Show(OpText(IDS_OP_INBOX_NOT_SET));
        return E_ACCESSDENIED;
    }
    const std::wstring fileName = BridgeFileName(settings.outlook, settings.outlookExpress);
    if (fileName.empty())
        return S_FALSE;
    module = LoadLibraryExW(BridgePath(fileName).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const auto initialize =
        module ? reinterpret_cast<opvc::Initialize>(reinterpret_cast<void*>(GetProcAddress(module, opvc::kInitialize)))
               : nullptr;
    if (!module || !initialize) {
        const HRESULT hr = module ? E_POINTER : E_HANDLE;
        Show(Formatted(IDS_OP_BRIDGE_NOT_LOADED, fileName));
        UnloadPIMAccessDll(module);
        return hr;
    }
    int result = initialize(folder.c_str());
    if (result == 0)
        return S_OK;
    if (result == 1)
        result = E_FAIL;
    UnloadPIMAccessDll(module);
    Show(OpText(IDS_OP_INIT_FAILED));
    return HRESULT(result);
}

void CQXPushObjectProfile::UnloadPIMAccessDll(HMODULE& module)
{
    if (!module)
        return;
    if (auto uninitialize = reinterpret_cast<opvc::Uninitialize>(
            reinterpret_cast<void*>(GetProcAddress(module, opvc::kUninitialize))))
        uninitialize();
    if (FreeLibrary(module))
        module = nullptr;
    else
        AppDebugTrace(L"CQXPushObjectProfile::UnloadPIMAccessDll - FreeLibrary failed\n");
}
