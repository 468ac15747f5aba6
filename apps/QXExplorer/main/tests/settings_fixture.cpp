#include "settings_fixture.h"

#include "qx_image_lists.h"

#include <algorithm>
#include <cstring>

namespace settingstest {

std::vector<WORD> g_offered;

namespace {

bool OfferedReader(bool, const wchar_t* valueName, DWORD& value)
{
    value = 0;
    for (WORD c : g_offered)
        if (ServiceValueName(c) == valueName)
            value = 1;
    return true;
}

std::vector<WORD> EveryClass()
{
    std::vector<WORD> all;
    for (WORD c = 0x1100; c <= 0x1130; ++c)
        all.push_back(c);
    return all;
}

} // namespace

const FakeHost::Service* FakeHost::Find(uint32_t id) const
{
    for (const Service& service : services)
        if (service.id == id)
            return &service;
    return nullptr;
}

bool FakeHost::ServiceConfiguration(uint32_t serviceId, _BtServiceConfig& config)
{
    const Service* service = Find(serviceId);
    if (!service || !service->readable)
        return false;
    config.setU32(_BtServiceConfig::kType, service->type);
    config.setU32(_BtServiceConfig::kEnabled, service->enabled ? 1 : 0);
    std::memcpy(config.at(_BtServiceConfig::kRemoteAddress), service->address, 6);
    return true;
}

bool FakeHost::ServiceStatus(uint32_t serviceId, BtServiceStatus& status)
{
    const Service* service = Find(serviceId);
    if (!service)
        return false;
    status.setU8(0, service->connected ? 1 : 0);
    std::memcpy(status.at(2), service->address, 6);
    return true;
}

CString FakeHost::LocalResourceName(uint32_t serviceId)
{
    const Service* service = Find(serviceId);
    return service ? CString(service->resource.c_str()) : CString();
}

CString FakeHost::RemoteServiceName(uint32_t serviceId)
{
    const Service* service = Find(serviceId);
    return service ? CString(service->remoteName.c_str()) : CString();
}

CImageList* FakeHost::ServiceImages()
{
    if (!CQXImageLists::m_smallServices.GetSafeHandle())
        CQXImageLists::CreateSmallServiceList();
    return &CQXImageLists::m_smallServices;
}

void SettingsSheet::Offer(std::vector<WORD> classes)
{
    g_offered = std::move(classes);
    SetServiceValueReader(&OfferedReader);
    LoadServerServiceTable();
    LoadClientServiceTable();
}

void SettingsSheet::SetUp()
{
    Offer(EveryClass());
    AssignSettingsPageIndices();
    document_.CreateDefaultSettingsPages();
    document_.GetPages().Add(new CPrefAudio);
    document_.GetPages().Add(new CPrefPorts);
    document_.GetPages().Add(new CPrefNetworking);
    QXSettings().SetPages(&document_.GetPages());
    SetPrefPageHost(&host_);
    // the profile manager's picture: a few instances, one serial client connected
    host_.services = {{1, 1, true, L"COM7", L"", {}, false},
                      {2, 2, true, L"COM5", L"", {0x55, 0x44, 0x33, 0x22, 0x11, 0x00}, true},
                      {3, 0, false, L"", L"", {}, false},
                      {4, 4, true, L"", L"", {}, false},
                      {5, 12, true, L"", L"", {}, false},
                      {6, 15, true, L"COM4", L"", {}, false}};
    seams::SetPromptScript([this](const seams::PromptRequest& request, seams::PromptAnswer& answer) {
        switch (request.kind) {
        case seams::PromptKind::Message:
            prompts_.push_back(L"message:" + request.text);
            answer.result = (request.style & MB_YESNO) ? IDNO : IDOK;
            return true;
        case seams::PromptKind::Dialog: {
            prompts_.push_back(L"dialog:" + std::to_wstring(request.templateId));
            auto& answers = dialogAnswers_[request.templateId];
            answer.result = IDCANCEL;
            if (!answers.empty()) {
                answer.result = answers.front();
                answers.erase(answers.begin());
            }
            return true;
        }
        case seams::PromptKind::FileDialog:
            prompts_.push_back(L"folder:" + request.text);
            answer.result = IDCANCEL;
            if (!folderAnswers_.empty()) {
                answer.result = IDOK;
                answer.path = folderAnswers_.front();
                folderAnswers_.erase(folderAnswers_.begin());
            }
            return true;
        }
        return false;
    });
}

void SettingsSheet::TearDown()
{
    Close();
    seams::ClearPromptScript();
    SetPrefPageHost(nullptr);
    QXSettings().SetPages(nullptr);
    document_.DeleteModelContents();
}

void SettingsSheet::Open()
{
    sheet_ = std::make_unique<CSettingsSheet>(document_.GetPages(), nullptr);
    ASSERT_TRUE(sheet_->Create());
}

void SettingsSheet::OpenOverCopies()
{
    copies_ = std::make_unique<CSheetPageCopies>(document_.GetPages());
    sheet_ = std::make_unique<CSettingsSheet>(copies_->Shown(), nullptr);
    ASSERT_TRUE(sheet_->Create());
}

void SettingsSheet::Close()
{
    if (sheet_ && sheet_->m_hWnd)
        sheet_->DestroyWindow();
    sheet_.reset();
    copies_.reset();
}

void SettingsSheet::CloseAndCommit()
{
    ASSERT_TRUE(copies_ && sheet_);
    if (CPropertyPage* shown = sheet_->GetActivePage())
        shown->UpdateData(TRUE);
    sheet_->DestroyWindow();
    sheet_.reset();
    copies_->Commit();
    copies_.reset();
}

int SettingsSheet::IndexOf(const CPrefPage* page) const
{
    for (INT_PTR i = 0; i < document_.GetPages().GetSize(); ++i)
        if (document_.GetPages()[i] == page)
            return int(i);
    return -1;
}

CWnd* SettingsSheet::Show(int index)
{
    if (!sheet_)
        Open();
    sheet_->SetActivePage(index);
    return sheet_->GetPage(index);
}

void SettingsSheet::Click(CWnd* page, int id)
{
    ::SendMessageW(::GetDlgItem(page->m_hWnd, id), BM_CLICK, 0, 0);
}

void SettingsSheet::Type(CWnd* page, int id, const wchar_t* text)
{
    HWND edit = ::GetDlgItem(page->m_hWnd, id);
    ::SetFocus(edit);
    ::SetWindowTextW(edit, text);
}

} // namespace settingstest
