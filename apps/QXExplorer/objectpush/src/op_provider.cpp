/*
 * Links the push settings and the inbox folder to the COM push object that the manager hands out.
 * InitService copies the settings, initializes the object and ends in UpdateAPI, which makes the
 * folder and passes its path on; SetInbox repeats that last step for a new folder. The object is
 * fetched from the manager for the work at hand and released after it, and an OpComError caught
 * here becomes E_FAIL.
 */
#include "objectpush/op_provider.h"

#include "atl/com_helpers.h"
#include "btcoreapi/app_debug.h"
#include "objectpush/op_host.h"
#include "objectpush/op_manager.h"

HRESULT CQXPushObjectProvider::InitService(CQXPushObjectManager* manager)
{
    if (!manager)
        return E_INVALIDARG;
    const OpSettings settings = CurrentOpHost().Settings();
    m_bAllowPush = settings.allowPush;
    m_bPrompt = settings.prompt;
    // Outlook wins when both flags are set: 1 for Outlook, 2 for Outlook Express alone, 0 for
    // neither.
    m_nPIMStoreType = settings.outlook ? 1 : settings.outlookExpress ? 2 : 0;
    m_strInbox = settings.inbox;
    // Must be set before UpdateAPI, which answers E_POINTER without a manager.
    m_pManager = manager;
    try {
        IObjectPush* object = nullptr;
        HRESULT hr = manager->GetPushObject(&object);
        if (FAILED(hr))
            return hr;
        // the object serves incoming objects only when others may send
        hr = object->Initialize(m_bAllowPush ? 0 : 1);
        object->Release();
        if (FAILED(hr)) {
            AppDebugTrace(L"CQXPushObjectProvider::InitService - Initialize failed %08x\n", unsigned(hr));
            return E_FAIL;
        }
        return UpdateAPI();
    } catch (const OpComError& error) {
        AppDebugTrace(L"CQXPushObjectProvider::InitService - COM Exception caught: %08x\n", unsigned(error.code));
        return E_FAIL;
    }
}

HRESULT CQXPushObjectProvider::UpdateAPI()
{
    CreateInbox();
    try {
        IObjectPush* object = nullptr;
        HRESULT hr = m_pManager ? m_pManager->GetPushObject(&object) : E_POINTER;
        if (FAILED(hr))
            return hr;
        if (!m_strInbox.empty()) {
            atl::Bstr inbox(m_strInbox);
            hr = object->put_BTInboxPath(inbox.Get());
        }
        object->Release();
        return hr;
    } catch (const OpComError& error) {
        AppDebugTrace(L"CQXPushObjectProvider::UpdateAPI - COM Exception caught: %08x\n", unsigned(error.code));
        return E_FAIL;
    }
}

int CQXPushObjectProvider::SetInbox(const wchar_t* folder)
{
    if (!folder)
        return 0;
    m_strInbox = folder;
    return SUCCEEDED(UpdateAPI()) ? 1 : 0;
}

int CQXPushObjectProvider::CreateInbox()
{
    // An empty folder given to SetInbox therefore falls back to the one in the settings.
    if (m_strInbox.empty())
        m_strInbox = CurrentOpHost().Settings().inbox;
    // CreateDirectoryW makes just the last folder of the path, so its parent must exist. A folder
    // already there, or no path at all, answers 1.
    if (!m_strInbox.empty() && GetFileAttributesW(m_strInbox.c_str()) == INVALID_FILE_ATTRIBUTES)
        return CreateDirectoryW(m_strInbox.c_str(), nullptr);
    return 1;
}

HRESULT CQXPushObjectProvider::AcceptFiles(BOOL accept, const wchar_t* name)
{
    try {
        IObjectPush* object = nullptr;
        HRESULT hr = m_pManager ? m_pManager->GetPushObject(&object) : E_POINTER;
        if (FAILED(hr))
            return hr;
        atl::Bstr bstr(name);
        hr = object->GetObject(accept ? 1 : 0, bstr.Get());
        object->Release();
        return FAILED(hr) ? E_FAIL : hr;
    } catch (const OpComError&) {
        return E_FAIL;
    }
}
