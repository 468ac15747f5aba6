#pragma once
// The configuration sheet as the frame builds it, opened modeless over a document offering every
// service plus the three archive-only pages, with every prompt answered by the test.

#include "qx_document_model.h"
#include "qx_pref_page_host.h"
#include "qx_pref_pages.h"
#include "qx_resource_ids.h"
#include "qx_service_tables.h"
#include "qx_settings.h"
#include "seams/prompt.h"
#include "settings_sheet.h"
#include "sheet_page_copies.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace settingstest {

class Document : public CQXDocumentModel {
protected:
    void SendHint(LPARAM, CObject*) override {}
    void NotifySelectionChanged(WPARAM, LPARAM) override {}
};

// What the pages ask of the program, answered from members and recorded.
class FakeHost : public PrefPageHost {
public:
    bool CheckRadioFeature(int feature) override { return feature == 51 && simplePairing; }
    bool ImagingConnected() override { return imagingConnected; }

    int CheckClientSupport(int clientType) override { return clientType >= 0 && clientType < 3 ? support[clientType] : 0; }
    int GetFavoriteClient(uint32_t itemType, int isClient) override
    {
        auto found = favourites.find({itemType, isClient});
        return found == favourites.end() ? 3 : found->second;
    }
    void SetFavoriteClient(uint32_t itemType, int clientType, int isClient) override
    {
        stored.push_back({int(itemType), clientType, isClient});
        if (choicesWritable)
            favourites[{itemType, isClient}] = clientType;
    }
    bool ClearSyncHistory() override
    {
        ++historyCleared;
        return historyClears;
    }
    bool BuiltInModem(int index, CString& model, int& comPort) override
    {
        auto found = modems.find(index);
        if (found == modems.end())
            return false;
        model = found->second.first.c_str();
        comPort = found->second.second;
        return true;
    }
    void CloseFaxRelays() override { ++relaysClosed; }

    // The profile manager: the stack's instances in order, calls recorded in `calls`.
    uint32_t ServiceCount() override
    {
        calls.push_back(L"count");
        return uint32_t(services.size());
    }
    bool ServiceByIndex(uint32_t index, uint32_t& serviceId) override
    {
        if (index >= services.size())
            return false;
        serviceId = services[index].id;
        return true;
    }
    bool ServiceConfiguration(uint32_t serviceId, _BtServiceConfig& config) override;
    bool ServiceStatus(uint32_t serviceId, BtServiceStatus& status) override;
    int EnableService(uint32_t serviceId) override { return Record(L"enable ", serviceId), pmgrAnswer; }
    int DisableService(uint32_t serviceId) override { return Record(L"disable ", serviceId), pmgrAnswer; }
    CString LocalResourceName(uint32_t serviceId) override;
    CString RemoteServiceName(uint32_t serviceId) override;
    bool ProfileConnected(uint32_t type) override { return connectedTypes.count(type) != 0; }
    bool ServerConnected(uint32_t type) override { return connectedServers.count(type) != 0; }
    bool AudioRoleBusy() override { return audioBusy; }
    bool StereoAudioInUse() override { return stereoInUse; }
    bool RemoteControlTargetInUse() override { return targetInUse; }
    bool RemoteControlControllerBusy() override { return controllerBusy; }
    int SwitchScoServer(uint32_t type, bool enable, const CString& voice) override
    {
        calls.push_back(L"sco " + std::to_wstring(type) + (enable ? L" on " : L" off ") + voice.GetString());
        return audioBusy || scoRefuses ? 0 : 1;
    }
    void UninitializeRemoteControl() override { calls.push_back(L"avrcp uninitialize"); }
    void RegisterRemoteControlChannel() override { calls.push_back(L"avrcp register"); }
    bool SetDisablingHidService(uint32_t serviceId) override
    {
        Record(L"hid ", serviceId);
        return awaitedHid.insert(serviceId).second;
    }
    void ForgetDisablingHidService(uint32_t serviceId) override
    {
        Record(L"hid forget ", serviceId);
        awaitedHid.erase(serviceId);
    }
    void ForgetProgramDisabled(uint32_t serviceId) override { Record(L"forget ", serviceId); }
    bool PrinterAvailable() override { return printerAvailable; }
    void PrintingServerSetByUser(uint32_t serviceId) override { Record(L"printing set by user ", serviceId); }
    void PostServiceChange(bool enabled, uint16_t serviceClass) override
    {
        wchar_t text[40];
        swprintf(text, 40, L"post %ls %04X", enabled ? L"ENABLED" : L"DISABLED", serviceClass);
        calls.push_back(text);
    }
    void ShowServiceProperties(BtService& service, CWnd* parent) override
    {
        Record(L"properties ", service.serviceId);
        if (showProperties)
            showProperties(service, parent);
    }
    CImageList* ServiceImages() override;

    struct Service {
        uint32_t id;
        uint32_t type;
        bool enabled;
        std::wstring resource;
        std::wstring remoteName;
        uint8_t address[6];
        bool connected;     // the status names the configured address
        bool readable = true;
    };
    std::vector<Service> services;
    std::vector<std::wstring> calls;
    // the Properties dialog as the program shows it; none: only recorded
    std::function<void(BtService&, CWnd*)> showProperties;
    int pmgrAnswer = 0;
    std::set<uint32_t> connectedTypes, connectedServers;
    bool scoRefuses = false;  // the roles' own busy check refuses after the page's passed
    std::set<uint32_t> awaitedHid;  // the HID instances whose disable event is awaited
    bool audioBusy = false, stereoInUse = false, targetInUse = false, controllerBusy = false, printerAvailable = true;

    bool simplePairing = false;
    bool imagingConnected = false;
    int support[3] = {0x33, 0, 0};  // Outlook alone: contacts, messages, notes, appointments
    std::map<std::pair<uint32_t, int>, int> favourites;
    std::vector<std::array<int, 3>> stored;  // item type, client type, side
    bool choicesWritable = true;  // false: the choice file cannot be written, the old choice stays
    int historyCleared = 0;
    bool historyClears = true;  // false: a file of the history could not be deleted
    std::map<int, std::pair<std::wstring, int>> modems;  // index: model, COM port
    int relaysClosed = 0;

private:
    void Record(const wchar_t* what, uint32_t id) { calls.push_back(what + std::to_wstring(id)); }
    const Service* Find(uint32_t id) const;
};

// The service classes offered; every one unless a test narrows it.
extern std::vector<WORD> g_offered;

class SettingsSheet : public testing::Test {
public:
    void SetUp() override;
    void TearDown() override;
    // Re-reads the offered classes (before the sheet is opened).
    static void Offer(std::vector<WORD> classes);
    void Open();
    // Opens the sheet as the frame does: over copies of the document's pages.
    void OpenOverCopies();
    void Close();
    // OK on a sheet opened over copies: the shown page reads its controls, the sheet closes and
    // the copies are taken back.
    void CloseAndCommit();
    // Makes page `index` the active one; the page's window.
    CWnd* Show(int index);
    template <class T> T* Page() const
    {
        for (INT_PTR i = 0; i < document_.GetPages().GetSize(); ++i)
            if (auto* page = dynamic_cast<T*>(document_.GetPages()[i]))
                return page;
        return nullptr;
    }
    int IndexOf(const CPrefPage* page) const;
    CWnd* ShowPage(const CPrefPage* page) { return Show(IndexOf(page)); }
    void Click(CWnd* page, int id);
    void Type(CWnd* page, int id, const wchar_t* text);
    bool Enabled(CWnd* page, int id) { return ::IsWindowEnabled(::GetDlgItem(page->m_hWnd, id)) != FALSE; }
    bool Visible(CWnd* page, int id) { return (::GetWindowLongW(::GetDlgItem(page->m_hWnd, id), GWL_STYLE) & WS_VISIBLE) != 0; }
    bool Checked(CWnd* page, int id) { return ::IsDlgButtonChecked(page->m_hWnd, id) == BST_CHECKED; }

    mutable Document document_;
    std::unique_ptr<CSheetPageCopies> copies_;
    std::unique_ptr<CSettingsSheet> sheet_;
    FakeHost host_;
    // Prompts as "message:TEXT", "dialog:ID" or "folder:TITLE", in order.
    std::vector<std::wstring> prompts_;
    // Answers by dialog template, and the folder browser's chosen paths, taken in order.
    std::map<unsigned, std::vector<intptr_t>> dialogAnswers_;
    std::vector<std::wstring> folderAnswers_;
};

} // namespace settingstest
