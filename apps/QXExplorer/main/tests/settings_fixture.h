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

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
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

    bool simplePairing = false;
    bool imagingConnected = false;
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
    void Close();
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
    std::unique_ptr<CSettingsSheet> sheet_;
    FakeHost host_;
    // Prompts as "message:TEXT", "dialog:ID" or "folder:TITLE", in order.
    std::vector<std::wstring> prompts_;
    // Answers by dialog template, and the folder browser's chosen paths, taken in order.
    std::map<unsigned, std::vector<intptr_t>> dialogAnswers_;
    std::vector<std::wstring> folderAnswers_;
};

} // namespace settingstest
