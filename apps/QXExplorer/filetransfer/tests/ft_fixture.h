#pragma once
// A front end in this process against the stand-in objects, with a RecorderWindow as the main
// window, a manual clock and scripted prompts.

#include "fake_fx_objects.h"
#include "filetransfer/ft_dialogs.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_manager.h"
#include "filetransfer/ft_profile.h"
#include "filetransfer/ft_provider.h"
#include "filetransfer/ftp_list_view.h"
#include "qx_document_model.h"
#include "seams/clock.h"
#include "roles/owner_messages.h"
#include "testing/posted_since.h"
#include "testing/recorder_window.h"

#include <memory>
#include <string>
#include <vector>

namespace fttest {

// A document with no views.
class Document : public CQXDocumentModel {
protected:
    void SendHint(LPARAM, CObject*) override {}
    void NotifySelectionChanged(WPARAM, LPARAM) override {}
};

struct ComApartment {
    ComApartment() { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    ~ComApartment() { CoUninitialize(); }
};

class ScriptedDialogs : public FtDialogs {
public:
    INT_PTR AskTransfer(HWND, const std::wstring& text, const std::wstring& name, int) override;
    INT_PTR AskCreateFolder(CDevice* device, const std::wstring& name, int, HWND) override;
    void ShowInfo(const std::wstring& caption, const std::wstring& text) override;
    int ShowMessage(const std::wstring& text, const std::wstring& caption, unsigned type) override;

    INT_PTR transferAnswer = IDYES;
    INT_PTR createAnswer = IDOK;
    bool allowAlways = false;              // the folder prompt's "Always allow" box
    std::vector<std::wstring> shown;       // "transfer:TEXT|NAME", "create:NAME", "info:TEXT", "box:TEXT"
};

struct FrontEnd {
    FrontEnd();
    ~FrontEnd();
    // The messages posted to the frame since the last call, as "NAME(wParam,lParam)" without
    // the "WM_FTP_" prefix; waits until everything posted before the call has arrived.
    std::vector<std::string> Posted();
    // Runs what the sinks handed to this (the GUI) thread.
    void Pump();
    CQXFTManager& Manager() { return *profile->Manager(); }
    // A connected device with its root folder current, as after a finished first browse.
    CQXFTFileFolder* ConnectedRoot();

    ComApartment apartment;
    FakeObjects objects;
    seams::ManualClock clock;
    ScriptedDialogs dialogs;
    testing_support::RecorderWindow frame;
    std::unique_ptr<CQXFTProfile> profile;

private:
    testing_support::PostedSince posted_{frame, L"WM_FTPVIEW_GET_SEL_FILES", [this] {
        qxroles::PostValueToOwner(frame.Handle(), regmsg::Id::WM_FTPVIEW_GET_SEL_FILES, 0, 0);
    }};
};

// The frame of a hosted list view: it answers the view's double-click message with `answer`
// and counts it.
class ViewFrame : public CFrameWnd {
public:
    int doubleClicks = 0;
    LRESULT answer = 0;

protected:
    afx_msg LRESULT OnBrowseSelected(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};

// The remote folder list view in a 700 x 500 frame, read back through the list control's messages.
struct HostedView {
    HostedView();
    ~HostedView();
    int Rows() const;
    // What the control shows, asked the way a reader outside the view asks.
    std::wstring Text(int row, int column) const;
    void Select(int row);

    ViewFrame* frame;
    CQXFtpListView* view;
};

std::string Key(const CQXFTFileFolder* folder);
// Registers FtpObject.dll beside the tests (its type library declares the events); true when done.
bool RegisterFtpObject();
// A file beside the test program.
std::wstring BesideTests(const wchar_t* name);

} // namespace fttest
