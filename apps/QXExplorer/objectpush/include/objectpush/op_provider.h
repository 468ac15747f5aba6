#pragma once
// The server side of the object-push front end: the settings the inbox needs, the object's
// inbox and serving mode, and the answer to an incoming object.

#include <windows.h>

#include <cstdint>
#include <string>

class CQXPushObjectManager;

class CQXPushObjectProvider {
public:
    HRESULT InitService(CQXPushObjectManager* manager);
    HRESULT UpdateAPI();
    int SetInbox(const wchar_t* folder);
    int CreateInbox();
    HRESULT AcceptFiles(BOOL accept, const wchar_t* name);

    const std::wstring& GetInbox() const { return m_strInbox; }
    int32_t GetPrompt() const { return m_bPrompt; }
    int32_t GetPIMStoreType() const { return m_nPIMStoreType; }

    CQXPushObjectManager* m_pManager = nullptr;
    int32_t m_nPIMStoreType = 0; // 0 none, 1 Outlook contacts, 2 the Outlook Express address book
    int32_t m_bAllowPush = 0;
    int32_t m_bPrompt = 1;
    std::wstring m_strInbox;
};
