#include "ft_fixture.h"

#include "qx_device.h"
#include "roles/owner_messages.h"
#include "testing/com_registration.h"
#include "testing/message_pump.h"
#include "testing/stack_service.h"

#include <gtest/gtest.h>

namespace fttest {

namespace {

const _BD_ADDR kPhone = {{0x01, 0x71, 0xDA, 0x7D, 0x1A, 0x00}};

uint8_t AlwaysConnected(const uint8_t*) { return 3; }

} // namespace

INT_PTR ScriptedDialogs::AskTransfer(HWND, const std::wstring& text, const std::wstring& name, int)
{
    shown.push_back(L"transfer:" + text + L"|" + name);
    return transferAnswer;
}

INT_PTR ScriptedDialogs::AskCreateFolder(CDevice* device, const std::wstring& name, int, HWND)
{
    shown.push_back(L"create:" + name);
    if (device && allowAlways && createAnswer == IDOK)
        device->m_bAlwaysAllowCreateFolder = 1;
    return createAnswer;
}

void ScriptedDialogs::ShowInfo(const std::wstring&, const std::wstring& text) { shown.push_back(L"info:" + text); }

int ScriptedDialogs::ShowMessage(const std::wstring& text, const std::wstring&, unsigned)
{
    shown.push_back(L"box:" + text);
    return IDOK;
}

FrontEnd::FrontEnd()
{
    seams::SetClock(&clock);
    SetFtDialogs(&dialogs);
    SetLinkStateQuery(&AlwaysConnected);
    profile = std::make_unique<CQXFTProfile>(HWND(frame.Handle()), nullptr);
}

FrontEnd::~FrontEnd()
{
    profile.reset();
    SetLinkStateQuery(nullptr);
    SetFtDialogs(nullptr);
    seams::SetClock(nullptr);
}

void FrontEnd::Pump()
{
    testing_support::PumpPending();
    profile->Queue().RunPending();
}

std::vector<std::string> FrontEnd::Posted()
{
    return posted_.Lines([](std::string name, const testing_support::RecordedMessage& m) {
        if (name.rfind("WM_FTP_", 0) == 0)
            name = name.substr(7);
        return name + "(" + std::to_string(m.wParam) + "," + std::to_string(m.lParam) + ")";
    });
}

CQXFTFileFolder* FrontEnd::ConnectedRoot()
{
    static CDevice device(kPhone, CString(L"Phone"));
    static CService service(0x1106, CString(L"File Transfer"), CString(L"OBEX File Transfer"), kPhone);
    EXPECT_EQ(profile->FT_Connect(&device, &service), S_OK);
    CQXFTFileFolder* root = nullptr;
    EXPECT_EQ(Manager().GetRemoteFolder(&root), S_OK);
    CQXFTDevice* active = nullptr;
    Manager().GetActiveDevice(&active);
    active->m_bConnected = 1;
    active->m_bConnectionMade = true;
    // the first listing has come
    CQXFTFileFolder* listed = nullptr;
    Manager().TakeBrowseTarget(listed);
    profile->m_bBrowsePending = 0;
    profile->m_nFtpState = FTPSTATE_IDLE;
    root->m_bInvalid = 0;
    World().calls.clear();
    Posted();
    return root;
}

std::wstring BesideTests(const wchar_t* name) { return testing_support::TestFolder() + name; }

bool RegisterFtpObject()
{
    static const bool done = testing_support::Regsvr32(L"\"" + BesideTests(L"FtpObject.dll") + L"\"") == 0;
    return done;
}

BEGIN_MESSAGE_MAP(ViewFrame, CFrameWnd)
    ON_MESSAGE(CQXFtpListView::kDoubleClickMessage, &ViewFrame::OnBrowseSelected)
END_MESSAGE_MAP()

LRESULT ViewFrame::OnBrowseSelected(WPARAM, LPARAM)
{
    ++doubleClicks;
    return answer;
}

HostedView::HostedView()
{
    frame = new ViewFrame;
    frame->Create(nullptr, L"FTP view", WS_OVERLAPPEDWINDOW, CRect(0, 0, 700, 500));
    view = static_cast<CQXFtpListView*>(RUNTIME_CLASS(CQXFtpListView)->CreateObject());
    view->Create(nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_BORDER, CRect(0, 0, 680, 460), frame,
                 AFX_IDW_PANE_FIRST);
    view->OnInitialUpdate();
}

HostedView::~HostedView() { frame->DestroyWindow(); }

int HostedView::Rows() const { return ListView_GetItemCount(view->m_hWnd); }

std::wstring HostedView::Text(int row, int column) const
{
    wchar_t buffer[260] = {};
    LVITEMW item{};
    item.iSubItem = column;
    item.pszText = buffer;
    item.cchTextMax = 260;
    SendMessageW(view->m_hWnd, LVM_GETITEMTEXTW, WPARAM(row), LPARAM(&item));
    return buffer;
}

void HostedView::Select(int row) { ListView_SetItemState(view->m_hWnd, row, LVIS_SELECTED, LVIS_SELECTED); }

std::string Key(const CQXFTFileFolder* folder) { return std::to_string(folder ? folder->Key() : 0); }

} // namespace fttest
