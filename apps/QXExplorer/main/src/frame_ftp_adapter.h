/*
 * Gives CFrameFtp one interface to the profile, the windows and the document, so the controller
 * need not touch the frame directly. CMainFrame::Ftp() makes the adapter on first use, once the
 * stack exists, and passes it to the CFrameFtp it builds next. From there calls run from
 * controller to adapter to profile or frame.
 */
#pragma once
// The program's FtpFrameHost: the file-transfer front end (CQXFTProfile, made at the first
// FTPUI_IDLE and kept until the frame goes), the list view of the service splitter's second
// pane, the frame's shell notices and the two progress displays.

#include "frame_ftp.h"

#include <memory>

class CMainFrame;
class CQXFTProfile;
class CSkinProgress;
class CDlgFtpProgress;

class FrameFtpAdapter : public FtpFrameHost {
public:
    explicit FrameFtpAdapter(CMainFrame& frame);
    // Defined in the .cpp, where the classes declared above are complete; unique_ptr cannot delete
    // an incomplete type.
    ~FrameFtpAdapter() override;
    FrameFtpAdapter(const FrameFtpAdapter&) = delete;
    FrameFtpAdapter& operator=(const FrameFtpAdapter&) = delete;

    // Borrowed pointer, null until StartProfile has run; the adapter keeps ownership.
    CQXFTProfile* Profile() const { return profile_.get(); }
    // Also borrowed. A non-null result does not prove that the dialog still has a window;
    // ProgressDialogExists() tests that.
    CDlgFtpProgress* ProgressDialog() const { return dialog_.get(); }

    bool HasProfile() override;
    void StartProfile() override;
    void ShutdownProfile() override;
    int EnterFTPStateInternal(int code, CDevice* device, CService* service, int value, uint32_t request,
                              uint32_t connection) override;
    CDevice* ActiveFtpDevice() override;
    bool BrowseBlocked() override;
    HRESULT Browse(CQXFTFileFolder* folder, int flag, uint32_t request) override;
    HRESULT GetSelectedFiles(CQXFTFileFolder* folder, const wchar_t* destination, uint32_t request,
                             std::vector<std::wstring>* fetching) override;
    HRESULT PutFile(uint32_t request) override;
    HRESULT NewFolder(uint32_t request) override;
    HRESULT UpFolder(uint32_t request) override;
    HRESULT DeleteSelectedFiles(CQXFTFileFolder* folder, int confirm, uint32_t request) override;
    HRESULT CopySelectedToClipboard(CQXFTFileFolder* folder, uint32_t request) override;
    HRESULT DragSelectedOut(CQXFTFileFolder* folder, DWORD button, uint32_t request) override;
    HRESULT PasteFromClipboard(int target, uint32_t request) override;
    int PendingPaste() override;
    HRESULT FinishPaste(int kind) override;
    void CancelOperation() override;
    void EndConnectAttempt() override;
    void AbortTransfer(bool server) override;
    CQXFTFileFolder* CurrentRemoteFolder() override;
    std::wstring LastFileName() override;
    std::wstring LastErrorText() override;
    TransferProgress* ProgressFromKey(uintptr_t key) override;
    CQXFTFileFolder* FolderFromKey(uintptr_t key) override;

    bool ListExists() override;
    bool ListShown() override;
    // The Mark calls and ShowFolder use the list unchecked, so ListExists() must hold; ShownFolder
    // and ClearList check for themselves.
    CQXFTFileFolder* MarkSelection() override;
    CQXFTFileFolder* MarkFilesByName(const std::wstring& names) override;
    CQXFTFileFolder* MarkFolderByPath(const std::wstring& path) override;
    CQXFTFileFolder* ShownFolder() override;
    void ShowFolder(CQXFTFileFolder* folder) override;
    void ClearList() override;
    void ShowFtpPane(bool show) override;

    bool HasDocument() override;
    CDevice* DeviceOfService(CService* service) override;
    CDevice* FindDevice(const _BD_ADDR& address) override;
    void MarkLocalFtpService(CDevice* client, bool connected) override;
    void SendSnapshot() override;
    void NotifyShellStatus(int code) override;
    void SendListing(CQXFTFileFolder* folder) override;
    void BrowseFailed(const std::wstring& path) override;
    void RepaintServices() override;
    void UpdateDocument(int hint) override;
    void MessageBox(const std::wstring& text, unsigned style) override;
    void Popup(const std::wstring& text, unsigned titleId, unsigned ms) override;
    void RemovePopup(const std::wstring& text) override;
    void Post(unsigned message, uintptr_t wParam, uintptr_t lParam) override;
    std::wstring Text(unsigned id) override;
    void SetServerBusy(bool busy) override;

    bool ProgressBarExists() override;
    void CreateProgressBar(const std::wstring& text) override;
    void UpdateProgressBar(uint32_t range, uint32_t position, const std::wstring& text) override;
    bool ProgressDialogExists() override;
    void ShowProgressDialog(const std::wstring& text) override;
    void UpdateProgressDialog(uint32_t range, uint32_t position, const std::wstring& text, uint32_t bytes) override;
    void DestroyProgress() override;

private:
    // Writing class here declares CQXFtpListView in the enclosing namespace, not as a nested type,
    // so no separate forward declaration is needed.
    class CQXFtpListView* List();

    // Not owned; the frame has to outlive the adapter, whose calls use it without a test.
    CMainFrame& frame_;
    // Null until the first StartProfile, then kept through ShutdownProfile, so non-null means
    // made, not necessarily running.
    std::unique_ptr<CQXFTProfile> profile_;
    // Made by CreateProgressBar or by the first update, and replaced if CreateProgressBar is
    // called again.
    std::unique_ptr<CSkinProgress> bar_;
    // Can outlast its window, so code here asks for the window handle as well as the pointer.
    std::unique_ptr<CDlgFtpProgress> dialog_;
};
