// The main window's file-transfer side against a front end that records every call: the state
// table, the commands, the front end's messages, the progress display and the shell's requests
// carried out one step per completion.
#include "filetransfer/ft_command_prompts.h"
#include "filetransfer/ft_folder.h"
#include "filetransfer/ft_types.h"
#include "filetransfer/transfer_progress.h"
#include "frame_ftp.h"
#include "qx_document_model.h"
#include "ftp_resource_ids.h"
#include "qx_device.h"
#include "qx_service.h"
#include "roles/owner_messages.h"
#include "seams/prompt.h"
#include "stack/bring_up.h"
#include "transfers/new_folder_dlg.h"
#include "transfers_resource_ids.h"

#include <afxwin.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string Narrow(const std::wstring& text) { return std::string(CStringA(CString(text.c_str())).GetString()); }

std::string PathOf(CQXFTFileFolder* folder)
{
    return folder ? (folder->GetPath() ? Narrow(folder->GetPath()) : std::string("root")) : std::string("none");
}

class RecordingHost : public FtpFrameHost {
public:
    std::vector<std::string> log;
    bool profile = true;
    bool document = true;
    bool listShown = true;
    int internalResult = 1;
    HRESULT result = S_OK;
    CDevice* device = nullptr;
    CDevice* other = nullptr;  // a second phone, found by its service's address
    // runs once inside the next call that may prompt the user, as events under its modal loop
    std::function<void()> underPrompt;
    CQXFTFileFolder* marked = nullptr;
    std::map<std::wstring, CQXFTFileFolder*> folders;  // MarkFolderByPath's answers
    std::map<uintptr_t, TransferProgress*> progress;
    bool bar = false;
    bool dialog = false;
    std::vector<std::string> boxes;

    void Log(const std::string& entry) { log.push_back(entry); }
    void Prompt()
    {
        if (auto events = std::exchange(underPrompt, nullptr))
            events();
    }
    std::vector<std::string> Take() { return std::exchange(log, {}); }

    bool HasProfile() override { return profile; }
    void StartProfile() override { Log("start profile"); }
    void ShutdownProfile() override { Log("shutdown profile"); }
    // the request number each client operation was given, in order
    std::vector<uint32_t> requests;
    // the connection number each connect was given, in order
    std::vector<uint32_t> connections;
    int EnterFTPStateInternal(int code, CDevice*, CService*, int, uint32_t request, uint32_t connection) override
    {
        if (code == 1) {
            requests.push_back(request);
            connections.push_back(connection);
        }
        Log("internal " + std::to_string(code));
        return internalResult;
    }
    CDevice* ActiveFtpDevice() override { return device; }
    bool blocked = false;  // a browse pending or the folder locked
    bool BrowseBlocked() override { return blocked; }
    HRESULT Browse(CQXFTFileFolder* folder, int flag, uint32_t request) override
    {
        requests.push_back(request);
        Log("browse " + PathOf(folder) + " " + std::to_string(flag));
        return result;
    }
    // a started get fetches the names marked last but those its replace prompts skip
    std::vector<std::wstring> lastMarked, skipped;
    HRESULT GetSelectedFiles(CQXFTFileFolder* folder, const wchar_t* destination, uint32_t request,
                             std::vector<std::wstring>* fetched) override
    {
        requests.push_back(request);
        Log("get " + PathOf(folder) + (destination ? " to " + Narrow(destination) : std::string(" ask")));
        Prompt();
        if (fetched && SUCCEEDED(result)) {
            fetched->clear();
            for (const std::wstring& name : lastMarked)
                if (std::find(skipped.begin(), skipped.end(), name) == skipped.end())
                    fetched->push_back(name);
        }
        return result;
    }
    HRESULT PutFile(uint32_t request) override { requests.push_back(request); Log("put"); Prompt(); return result; }
    HRESULT NewFolder(uint32_t request) override
    {
        requests.push_back(request);
        Log("new folder");
        Prompt();
        return result;
    }
    HRESULT UpFolder(uint32_t request) override { requests.push_back(request); Log("up"); return result; }
    HRESULT DeleteSelectedFiles(CQXFTFileFolder* folder, int confirm, uint32_t request) override
    {
        requests.push_back(request);
        Log("delete " + PathOf(folder) + " confirm " + std::to_string(confirm));
        Prompt();
        return result;
    }
    HRESULT CopySelectedToClipboard(CQXFTFileFolder*, uint32_t request) override
    {
        requests.push_back(request);
        Log("copy");
        return result;
    }
    HRESULT DragSelectedOut(CQXFTFileFolder* folder, DWORD button, uint32_t request) override
    {
        requests.push_back(request);
        Log("drag " + PathOf(folder) + " button " + std::to_string(button));
        return result;
    }
    HRESULT PasteFromClipboard(int target, uint32_t request) override
    {
        requests.push_back(request);
        Log("paste " + std::to_string(target));
        Prompt();
        return result;
    }
    int pending = 0;
    int PendingPaste() override { return pending; }
    HRESULT FinishPaste(int kind) override
    {
        Log("finish paste " + std::to_string(kind));
        Prompt();
        return result;
    }
    void CancelOperation() override { Log("cancel operation"); }
    void EndConnectAttempt() override { Log("end connect attempt"); }
    void AbortTransfer(bool server) override { Log(server ? "abort server" : "abort"); }
    CQXFTFileFolder* current = nullptr;  // the front end's current remote folder
    CQXFTFileFolder* CurrentRemoteFolder() override { return current; }
    std::wstring LastFileName() override { return L"last.txt"; }
    std::wstring LastErrorText() override { return L"Not Found"; }
    TransferProgress* ProgressFromKey(uintptr_t key) override
    {
        const auto it = progress.find(key);
        return it == progress.end() ? nullptr : it->second;
    }
    CQXFTFileFolder* FolderFromKey(uintptr_t key) override { return CQXFTFileFolder::FromKey(key); }

    bool ListExists() override { return true; }
    bool ListShown() override { return listShown; }
    CQXFTFileFolder* MarkSelection() override { Log("mark selection"); return marked; }
    CQXFTFileFolder* MarkFilesByName(const std::wstring& names) override
    {
        Log("mark names " + Narrow(names));
        lastMarked.clear();
        for (size_t start = 0, end; (end = names.find(L'*', start)) != std::wstring::npos; start = end + 1)
            lastMarked.push_back(names.substr(start, end - start));
        return marked;
    }
    CQXFTFileFolder* MarkFolderByPath(const std::wstring& path) override
    {
        Log("mark folder " + Narrow(path));
        const auto it = folders.find(path);
        return it == folders.end() ? nullptr : it->second;
    }
    CQXFTFileFolder* ShownFolder() override { return marked; }
    void ShowFolder(CQXFTFileFolder* folder) override { Log("show " + PathOf(folder)); }
    void ClearList() override { Log("clear list"); }
    void ShowFtpPane(bool show) override { Log(show ? "pane shown" : "pane hidden"); }

    bool HasDocument() override { return document; }
    CDevice* DeviceOfService(CService* service) override
    {
        return service && other && std::memcmp(other->m_address.addr, service->m_address.addr, 6) == 0 ? other : device;
    }
    CDevice* FindDevice(const _BD_ADDR& address) override
    {
        return device && std::memcmp(device->m_address.addr, address.addr, 6) == 0 ? device : nullptr;
    }
    void MarkLocalFtpService(CDevice* client, bool connected) override
    {
        Log(std::string("local service ") + (connected ? "connected" : "free") + (client ? " for device" : " alone"));
    }
    void SendSnapshot() override { Log("snapshot"); }
    void NotifyShellStatus(int code) override { Log("status " + std::to_string(code)); }
    void SendListing(CQXFTFileFolder* folder) override { Log("listing " + PathOf(folder)); }
    void BrowseFailed(const std::wstring& path) override { Log("browse failed " + Narrow(path)); }
    void RepaintServices() override { Log("repaint"); }
    void UpdateDocument(int hint) override { Log("update " + std::to_string(hint)); }
    // runs once inside the next message box, as events under its modal loop
    std::function<void()> underBox;
    void MessageBox(const std::wstring& text, unsigned) override
    {
        Log("box");
        boxes.push_back(Narrow(text));
        if (auto events = std::exchange(underBox, nullptr))
            events();
    }
    void Popup(const std::wstring& text, unsigned titleId, unsigned ms) override
    {
        Log("popup " + Narrow(text) + " title " + std::to_string(titleId) + " " + std::to_string(ms));
    }
    void RemovePopup(const std::wstring&) override {}
    void Post(unsigned message, uintptr_t wParam, uintptr_t) override
    {
        Log("post " + (message == WM_COMMAND ? std::string("command") : "user+" + std::to_string(message - WM_USER)) +
            " " + std::to_string(wParam));
    }
    std::wstring Text(unsigned id) override
    {
        CString text;
        text.LoadString(id);
        return std::wstring(text.GetString());
    }
    void SetServerBusy(bool busy) override { Log(busy ? "server busy" : "server free"); }

    bool ProgressBarExists() override { return bar; }
    void CreateProgressBar(const std::wstring& text) override
    {
        bar = true;
        Log("bar " + Narrow(text));
    }
    void UpdateProgressBar(uint32_t range, uint32_t position, const std::wstring& text) override
    {
        Log("bar " + std::to_string(position) + "/" + std::to_string(range) + " " + Narrow(text));
    }
    bool ProgressDialogExists() override { return dialog; }
    void ShowProgressDialog(const std::wstring& text) override
    {
        dialog = true;
        Log("dialog " + Narrow(text));
    }
    void UpdateProgressDialog(uint32_t range, uint32_t position, const std::wstring&, uint32_t bytes) override
    {
        Log("dialog " + std::to_string(position) + "/" + std::to_string(range) + " bytes " + std::to_string(bytes));
    }
    void DestroyProgress() override
    {
        bar = dialog = false;
        Log("destroy progress");
    }
};

const _BD_ADDR kPhone{{0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};

// The device's file-transfer service, added to it.
CService* AddFileTransfer(CDevice& device, const wchar_t* name)
{
    device.m_strDisplayName = name;
    auto* service = new CService(0x1106, L"FTP", L"File Transfer", device.m_address);
    device.AddService(service);
    return service;
}

class FtpFixture : public testing::Test {
protected:
    FtpFixture()
    {
        service_ = AddFileTransfer(device_, L"Phone");
        host_.device = &device_;
    }
    std::unique_ptr<CQXFTFileFolder> Folder(const wchar_t* path)
    {
        auto folder = std::make_unique<CQXFTFileFolder>(FILE_ATTRIBUTE_DIRECTORY, L"f", 0, 0, 0, nullptr);
        folder->SetPath(path);
        return folder;
    }
    std::vector<std::string> Log() { return host_.Take(); }
    // A completion's wParam as the front end sends it for a transfer the open request started.
    WPARAM Own() const { return FtFailedWParam(false, ftp_.ShellSerial()); }
    // A folder of this process's own under the temporary folder, made now.
    static std::filesystem::path LocalFolder(const std::string& prefix)
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        const std::filesystem::path folder =
            std::filesystem::path(temp) / (prefix + std::to_string(GetCurrentProcessId()));
        std::filesystem::create_directories(folder);
        return folder;
    }

    std::atomic<int32_t> state_{FTPUI_NONE};
    RecordingHost host_;
    CFrameFtp ftp_{state_, host_};
    CDevice device_{kPhone, L"Phone"};
    CService* service_;
};

using Lines = std::vector<std::string>;

// Every state entered from every state, the front end answering yes.
TEST_F(FtpFixture, EveryStateFromEveryState)
{
    const int32_t N = FTPUI_NONE, I = FTPUI_IDLE, G = FTPUI_CONNECTING, C = FTPUI_CONNECTED, B = FTPUI_BUSY,
                  D = FTPUI_DISCONNECTING, X = FTPUI_DISCONNECTED, K = FTPUI_CANCEL;
    // want[from][to]
    const int32_t want[8][8] = {
        // with nothing connected a disconnect is no step: connect works at once
        /* NONE    */ {N, I, N, C, N, N, I, K},
        /* IDLE    */ {N, I, G, C, I, I, I, K},
        /* CONNECT */ {N, I, G, C, G, D, I, K},
        /* CONNTED */ {N, I, C, C, B, D, I, K},
        // from BUSY, NONE cancels the operation and the connection: CANCEL
        /* BUSY    */ {K, I, B, C, B, D, I, K},
        /* DISCING */ {N, I, D, C, D, D, I, K},
        // DISCONNECTED again is only stored
        /* DISCTED */ {N, I, X, C, X, X, X, K},
        /* CANCEL  */ {N, I, K, C, K, D, I, K},
    };
    for (int32_t from = 0; from < 8; ++from) {
        for (int32_t to = 0; to < 8; ++to) {
            state_ = from;
            ftp_.EnterFtpState(to, service_);
            EXPECT_EQ(state_.load(), want[from][to]) << "from " << from << " to " << to;
            Log();
        }
    }
    state_ = FTPUI_IDLE;
    ftp_.EnterFtpState(42, service_);
    EXPECT_EQ(state_.load(), FTPUI_IDLE);
}

TEST_F(FtpFixture, TransitionsCallTheFrontEnd)
{
    const struct {
        const char* name;
        int32_t from, to;
        bool profile;
        int internal;
        int32_t want;
        Lines calls;
    } cases[] = {
        {"first idle makes the profile", FTPUI_NONE, FTPUI_IDLE, false, 1, FTPUI_IDLE, {"start profile"}},
        {"none from idle shuts it down", FTPUI_IDLE, FTPUI_NONE, true, 1, FTPUI_NONE, {"shutdown profile"}},
        {"none without a profile", FTPUI_IDLE, FTPUI_NONE, false, 1, FTPUI_NONE, {}},
        {"connect", FTPUI_IDLE, FTPUI_CONNECTING, true, 1, FTPUI_CONNECTING, {"internal 1"}},
        {"failed connect keeps idle", FTPUI_IDLE, FTPUI_CONNECTING, true, 0, FTPUI_IDLE, {"internal 1"}},
        {"connect without a profile", FTPUI_IDLE, FTPUI_CONNECTING, false, 1, FTPUI_IDLE, {}},
        {"connected marks the service", FTPUI_CONNECTING, FTPUI_CONNECTED, true, 1, FTPUI_CONNECTED, {"snapshot"}},
        {"disconnect", FTPUI_CONNECTED, FTPUI_DISCONNECTING, true, 1, FTPUI_DISCONNECTING, {"internal 8"}},
        {"failed disconnect keeps connected", FTPUI_CONNECTED, FTPUI_DISCONNECTING, true, 0, FTPUI_CONNECTED,
         {"internal 8"}},
        {"cancel while busy", FTPUI_BUSY, FTPUI_CANCEL, true, 1, FTPUI_CANCEL, {"cancel operation", "internal 8"}},
        {"cancel whose disconnect fails", FTPUI_BUSY, FTPUI_CANCEL, true, 0, FTPUI_CONNECTED,
         {"cancel operation", "internal 8"}},
        {"cancel without a profile", FTPUI_BUSY, FTPUI_CANCEL, false, 1, FTPUI_BUSY, {}},
        {"disconnected goes on to idle", FTPUI_DISCONNECTING, FTPUI_DISCONNECTED, true, 1, FTPUI_IDLE, {"snapshot"}},
    };
    for (const auto& c : cases) {
        state_ = c.from;
        host_.profile = c.profile;
        host_.internalResult = c.internal;
        ftp_.EnterFtpState(c.to, service_);
        EXPECT_EQ(state_.load(), c.want) << c.name;
        EXPECT_EQ(Log(), c.calls) << c.name;
    }
    // the tear-down's cancel names no service: the operation ends and the state is idle
    state_ = FTPUI_BUSY;
    host_.profile = true;
    ftp_.EnterFtpState(FTPUI_CANCEL, nullptr);
    EXPECT_EQ(state_.load(), FTPUI_IDLE);
    EXPECT_EQ(Log(), Lines({"cancel operation"}));
    // connecting marks the phone's file-transfer service connected, disconnected marks it free
    state_ = FTPUI_CONNECTING;
    ftp_.EnterFtpState(FTPUI_CONNECTED, nullptr);
    EXPECT_EQ(service_->m_bConnected, 1);
    ftp_.EnterFtpState(FTPUI_DISCONNECTED, nullptr);
    EXPECT_EQ(service_->m_bConnected, 0);
}

// The remote folder's row and the tool bar follow the selection: shown while the file-transfer
// device is selected and connected or busy, hidden for another device; nothing without one.
TEST_F(FtpFixture, FolderRowFollowsTheSelection)
{
    CDevice other(_BD_ADDR{{1, 2, 3, 4, 5, 6}}, L"Other");
    state_ = FTPUI_CONNECTED;
    ftp_.FollowSelection(&device_);
    EXPECT_EQ(Log(), Lines{}) << "no file-transfer device yet";
    state_ = FTPUI_CONNECTING;
    ftp_.EnterFtpState(FTPUI_CONNECTED, nullptr);
    ASSERT_EQ(ftp_.FtpDevice(), &device_);
    Log();
    const struct {
        int32_t state;
        CDevice* selected;
        Lines want;
    } cases[] = {
        {FTPUI_CONNECTED, &device_, {"pane shown"}}, {FTPUI_BUSY, &device_, {"pane shown"}},
        {FTPUI_CONNECTED, &other, {"pane hidden"}},  {FTPUI_BUSY, nullptr, {"pane hidden"}},
        {FTPUI_CONNECTING, &device_, {}},            {FTPUI_DISCONNECTING, &device_, {}},
    };
    for (const auto& c : cases) {
        state_ = c.state;
        ftp_.FollowSelection(c.selected);
        EXPECT_EQ(Log(), c.want) << c.state;
    }
}

TEST_F(FtpFixture, CommandsDoNothingOutsideConnected)
{
    auto marked = Folder(L"\\a");
    host_.marked = marked.get();
    const std::vector<void (CFrameFtp::*)()> commands = {
        &CFrameFtp::OnCmdFtpBrowse,    &CFrameFtp::OnCmdFtpGetfile,    &CFrameFtp::OnCmdFtpSendfile,
        &CFrameFtp::OnCmdFtpNewFolder, &CFrameFtp::OnCmdFtpUpFolder,   &CFrameFtp::OnCmdFtpDeleteFile,
        &CFrameFtp::OnCmdFtpEditCopy,  &CFrameFtp::OnCmdFtpEditPaste,  &CFrameFtp::OnCmdFtpCancel,
    };
    for (int32_t state : {FTPUI_NONE, FTPUI_IDLE, FTPUI_CONNECTING, FTPUI_DISCONNECTING, FTPUI_DISCONNECTED,
                          FTPUI_CANCEL}) {
        for (auto command : commands) {
            state_ = state;
            (ftp_.*command)();
            EXPECT_EQ(state_.load(), state);
        }
        ftp_.OnShellFtpGet();
        ftp_.OnShellFtpDelete(0);
        ftp_.OnShellFtpGetFirst();
        EXPECT_EQ(Log(), Lines()) << "state " << state;
    }
    // connected but without the list pane: the listing's commands wait, the others run
    state_ = FTPUI_CONNECTED;
    host_.listShown = false;
    ftp_.OnCmdFtpGetfile();
    ftp_.OnCmdFtpDeleteFile();
    ftp_.OnCmdFtpBrowse();
    EXPECT_EQ(Log(), Lines());
    ftp_.OnCmdFtpUpFolder();
    EXPECT_EQ(Log(), Lines({"up"}));
}

TEST_F(FtpFixture, CommandResults)
{
    auto marked = Folder(L"\\a");
    const struct {
        const char* name;
        void (CFrameFtp::*command)();
        bool marked;
        HRESULT result;
        Lines calls;
        int32_t state;
        const char* box;
    } cases[] = {
        {"get", &CFrameFtp::OnCmdFtpGetfile, true, S_OK, {"mark selection", "get \\a ask"}, FTPUI_CONNECTED, nullptr},
        {"get fails", &CFrameFtp::OnCmdFtpGetfile, true, E_FAIL, {"mark selection", "get \\a ask", "box"},
         FTPUI_CONNECTED, "Unable to get files from remote device.\nLast File: last.txt\nLast Error: Not Found"},
        {"get nothing marked", &CFrameFtp::OnCmdFtpGetfile, false, S_OK, {"mark selection", "listing none", "box"},
         FTPUI_CONNECTED, "No files were selected for FTP operation. Maybe the file has been removed by FTP Server"},
        {"send declined disconnects quietly", &CFrameFtp::OnCmdFtpSendfile, false, S_FALSE, {"put", "internal 8"},
         FTPUI_DISCONNECTING, nullptr},
        {"send cancelled", &CFrameFtp::OnCmdFtpSendfile, false, E_ABORT, {"put", "internal 8"}, FTPUI_DISCONNECTING,
         nullptr},
        {"send fails", &CFrameFtp::OnCmdFtpSendfile, false, E_FAIL, {"put", "internal 8", "box"}, FTPUI_DISCONNECTING,
         "Unable to send files to remote device.\nLast File: last.txt\nLast Error: Not Found"},
        {"new folder cancelled", &CFrameFtp::OnCmdFtpNewFolder, false, E_ABORT, {"new folder", "internal 8"},
         FTPUI_DISCONNECTING, nullptr},
        {"browse without a marked folder", &CFrameFtp::OnCmdFtpBrowse, false, S_OK, {"mark selection", "box"},
         FTPUI_CONNECTED, "Unable to browse device folder: Not Found"},
        {"browse", &CFrameFtp::OnCmdFtpBrowse, true, S_OK, {"mark selection", "browse \\a 0"}, FTPUI_CONNECTED,
         nullptr},
        {"delete asks", &CFrameFtp::OnCmdFtpDeleteFile, true, S_OK, {"mark selection", "delete \\a confirm 1"},
         FTPUI_CONNECTED, nullptr},
        {"paste declined", &CFrameFtp::OnCmdFtpEditPaste, false, S_FALSE, {"paste 0", "internal 8"},
         FTPUI_DISCONNECTING, nullptr},
        {"paste without a file list", &CFrameFtp::OnCmdFtpEditPaste, false, E_INVALIDARG, {"paste 0", "internal 8"},
         FTPUI_DISCONNECTING, nullptr},
        {"paste whose list cannot be read", &CFrameFtp::OnCmdFtpEditPaste, false, E_FAIL,
         {"paste 0", "internal 8", "box"}, FTPUI_DISCONNECTING,
         "Unable to send files to remote device.\nLast File: last.txt\nLast Error: Not Found"},
    };
    for (const auto& c : cases) {
        state_ = FTPUI_CONNECTED;
        host_.marked = c.marked ? marked.get() : nullptr;
        host_.result = c.result;
        host_.boxes.clear();
        (ftp_.*c.command)();
        EXPECT_EQ(Log(), c.calls) << c.name;
        EXPECT_EQ(state_.load(), c.state) << c.name;
        EXPECT_EQ(host_.boxes, c.box ? Lines({c.box}) : Lines()) << c.name;
    }
    // cancel: only while busy
    state_ = FTPUI_BUSY;
    ftp_.OnCmdFtpCancel();
    ftp_.OnCmdFtpCancelTransfer();
    EXPECT_EQ(Log(), Lines({"cancel operation", "abort"}));
}

// The list view's double click (WM_USER+346) and the two paste steps (WM_USER+16, +17).
TEST_F(FtpFixture, ListDoubleClickAndPasteSteps)
{
    auto marked = Folder(L"\\a");
    const struct {
        const char* name;
        int32_t state;
        bool listShown;
        bool marked;
        HRESULT result;
        LRESULT want;
        Lines calls;
    } clicks[] = {
        {"not connected", FTPUI_BUSY, true, true, S_OK, 0, {}},
        {"list hidden", FTPUI_CONNECTED, false, true, S_OK, 0, {}},
        {"nothing marked", FTPUI_CONNECTED, true, false, S_OK, 0, {"mark selection"}},
        {"into the folder", FTPUI_CONNECTED, true, true, S_FALSE, S_FALSE, {"mark selection", "browse \\a 1"}},
        {"browse fails", FTPUI_CONNECTED, true, true, E_FAIL, E_FAIL, {"mark selection", "browse \\a 1", "box"}},
    };
    for (const auto& c : clicks) {
        state_ = c.state;
        host_.listShown = c.listShown;
        host_.marked = c.marked ? marked.get() : nullptr;
        host_.result = c.result;
        host_.boxes.clear();
        EXPECT_EQ(ftp_.OnFtpBrowseSelected(), c.want) << c.name;
        EXPECT_EQ(Log(), c.calls) << c.name;
    }
    EXPECT_EQ(host_.boxes, Lines({"Unable to browse device folder: last.txt"}));

    const struct {
        const char* name;
        bool second;
        int pending;
        HRESULT result;
        Lines calls;
        int32_t state;
    } steps[] = {
        {"first step not pending", false, 2, S_OK, {}, FTPUI_CONNECTED},
        {"first step", false, 1, S_OK, {"finish paste 1"}, FTPUI_CONNECTED},
        {"first step fails", false, 1, E_FAIL, {"finish paste 1", "internal 8", "box"}, FTPUI_DISCONNECTING},
        {"second step not pending", true, 1, S_OK, {}, FTPUI_CONNECTED},
        {"second step", true, 2, S_OK, {"finish paste 2"}, FTPUI_CONNECTED},
        {"second step sent nothing", true, 2, S_FALSE, {"finish paste 2", "internal 8"}, FTPUI_DISCONNECTING},
        {"second step fails", true, 2, E_FAIL, {"finish paste 2", "internal 8", "box"}, FTPUI_DISCONNECTING},
    };
    for (const auto& c : steps) {
        state_ = FTPUI_CONNECTED;
        host_.pending = c.pending;
        host_.result = c.result;
        EXPECT_EQ(c.second ? ftp_.OnCmdFtpEditPaste3() : ftp_.OnCmdFtpEditPaste2(), 0) << c.name;
        EXPECT_EQ(Log(), c.calls) << c.name;
        EXPECT_EQ(state_.load(), c.state) << c.name;
    }
}

// Dragging the list's selection out: only while connected with something marked; the entries go
// with the button that started the drag, and a fetch that cannot start is told.
TEST_F(FtpFixture, ListDragOutFetchesTheMarkedEntries)
{
    auto marked = Folder(L"\\a");
    const struct {
        const char* name;
        int32_t state;
        bool marked;
        WPARAM button;
        HRESULT result;
        Lines calls;
    } drags[] = {
        {"not connected", FTPUI_BUSY, true, MK_LBUTTON, S_OK, {}},
        {"nothing marked", FTPUI_CONNECTED, false, MK_LBUTTON, S_OK, {"mark selection"}},
        {"left button", FTPUI_CONNECTED, true, MK_LBUTTON, S_OK, {"mark selection", "drag \\a button 1"}},
        {"right button", FTPUI_CONNECTED, true, MK_RBUTTON, S_OK, {"mark selection", "drag \\a button 2"}},
        {"fetch refused", FTPUI_CONNECTED, true, MK_LBUTTON, E_FAIL, {"mark selection", "drag \\a button 1", "box"}},
    };
    for (const auto& c : drags) {
        SCOPED_TRACE(c.name);
        state_ = c.state;
        host_.listShown = true;
        host_.marked = c.marked ? marked.get() : nullptr;
        host_.result = c.result;
        EXPECT_EQ(ftp_.OnFtpBeginDrag(c.button), 0);
        EXPECT_EQ(Log(), c.calls);
    }
}

// The front end's new-folder name comes from the main window's dialog (283) when no script
// answers it: the name typed there, OK pressed.
struct NewFolderTyping {
    static BOOL CALLBACK Each(HWND window, LPARAM found)
    {
        wchar_t kind[16] = {};
        GetClassNameW(window, kind, 16);
        if (IsWindowVisible(window) && lstrcmpW(kind, L"#32770") == 0)
            *reinterpret_cast<HWND*>(found) = window;
        return TRUE;
    }
    static void CALLBACK Tick(HWND, UINT, UINT_PTR id, DWORD)
    {
        HWND dialog = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &Each, LPARAM(&dialog));
        if (!dialog)
            return;
        KillTimer(nullptr, id);
        SetDlgItemTextW(dialog, IDC_NEW_FOLDER_NAME, L"Docs");
        SendMessageW(GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    }
};

TEST(FtpNewFolderName, TheMainWindowsDialogGivesTheName)
{
    int asked = 0;
    seams::SetPromptScript([&](const seams::PromptRequest& r, seams::PromptAnswer& a) {
        asked += r.templateId == CNewFolderDlg::IDD;
        a.show = r.templateId == CNewFolderDlg::IDD;
        a.result = IDCANCEL;
        return true;
    });
    SetTimer(nullptr, 0, 20, &NewFolderTyping::Tick);
    std::wstring name;
    EXPECT_EQ(ftprompts::AskNewFolderName(nullptr, name), IDOK);
    EXPECT_EQ(name, L"Docs");
    EXPECT_EQ(asked, 1) << "the shown dialog is asked for once";
    // a script's answer carries the name as its path
    seams::SetPromptScript([](const seams::PromptRequest&, seams::PromptAnswer& a) {
        a.result = IDOK;
        a.path = L"Scripted";
        return true;
    });
    EXPECT_EQ(ftprompts::AskNewFolderName(nullptr, name), IDOK);
    EXPECT_EQ(name, L"Scripted");
    seams::ClearPromptScript();
}

TEST_F(FtpFixture, ServerSideCompletionsAndBusyFlag)
{
    state_ = FTPUI_CONNECTED;
    EXPECT_EQ(ftp_.OnFTPTransferCompleteSuccess(3, 0), 1);
    EXPECT_EQ(ftp_.OnFTPTransferCompleteFailed(3, 5), 1);
    EXPECT_EQ(Log(), Lines());
    ftp_.OnFTPProgressUpdate(3, 1);
    ftp_.OnFTPProgressUpdate(3, 0);
    ftp_.OnFTPProgressUpdate(3, 7);
    EXPECT_EQ(Log(), Lines({"server busy", "server free"}));
    EXPECT_EQ(state_.load(), FTPUI_CONNECTED);
}

// Another device's link to the local server while the client is connected is no transfer of
// the client's: the client's disconnect only marks its service, with no popup.
TEST_F(FtpFixture, TheLocalServersLinkIsNoTransferOfTheClients)
{
    state_ = FTPUI_CONNECTING;
    ftp_.OnFTPConnecting(ftp_.Connection());
    ftp_.OnFTPProgressUpdate(3, 1);
    ftp_.OnFTPProgressUpdate(3, 0);
    Log();
    EXPECT_FALSE(ftp_.ProgressSeen());
    ftp_.OnFTPDisconnect(ftp_.Connection());
    EXPECT_EQ(state_.load(), FTPUI_IDLE);
    EXPECT_EQ(Log(), Lines({"snapshot", "status 8", "clear list", "pane hidden"}));
}

TEST_F(FtpFixture, ProgressDisplay)
{
    TransferProgress progress;
    host_.progress[77] = &progress;
    ftp_.SetShellRequest(FtpShellRequest{L"", L"x.jpg*", 3, 0});
    state_ = FTPUI_CONNECTED;

    // a made-up key is no record: nothing shown, the state kept
    EXPECT_EQ(ftp_.OnFTPProgressUpdate(0, 0x1234), 1);
    EXPECT_EQ(state_.load(), FTPUI_CONNECTED);

    progress.SetFileName(L"C:\\in\\x.jpg");
    progress.SetTotal(TransferProgress::kNoTotal);
    progress.SetTransferred(10);
    EXPECT_EQ(ftp_.OnFTPProgressUpdate(0, 77), 0);
    EXPECT_EQ(state_.load(), FTPUI_BUSY);
    EXPECT_EQ(Log(), Lines());

    progress.SetTotal(1500);
    progress.SetTransferred(0);
    ftp_.OnFTPProgressUpdate(0, 77);
    EXPECT_EQ(Log(), Lines({"bar Receiving File x.jpg (0 Bytes of 1500 Transferred)",
                            "dialog Receiving File x.jpg (0 Bytes of 1500 Transferred)"}));
    progress.SetTransferred(700);
    ftp_.OnFTPProgressUpdate(0, 77);
    EXPECT_EQ(Log(), Lines({"bar 7/15 Receiving File x.jpg (700 Bytes of 1500 Transferred)",
                            "dialog 7/15 bytes 700"}));
    progress.SetTotal(1000);
    progress.SetSending(true, 0);
    ftp_.OnFTPProgressUpdate(0, 77);
    EXPECT_EQ(Log(), Lines({"bar 700/1000 Sending File x.jpg (700 Bytes of 1000 Transferred)",
                            "dialog 700/1000 bytes 700"}));

    // 89 characters with a name of 34: the name keeps 16 characters, the text is 74
    progress.SetFileName(L"C:\\in\\abcdefghijklmnopqrstuvwxyz1234.jpg");
    progress.SetTotal(123456789);
    progress.SetTransferred(12345678);
    ftp_.OnFTPProgressUpdate(0, 77);
    const Lines lines = Log();
    ASSERT_EQ(lines.size(), 2u);
    const std::string shown = lines[0].substr(lines[0].find(' ', 4) + 1);
    EXPECT_EQ(shown, "Sending File abcdefghijklmnop... (12345678 Bytes of 123456789 Transferred)");
    EXPECT_EQ(shown.size(), 74u);

    // a listing shows no progress window
    host_.DestroyProgress();
    Log();
    ftp_.SetShellRequest(FtpShellRequest{L"", L"", 0, 0});
    progress.SetTransferred(0);
    ftp_.OnFTPProgressUpdate(0, 77);
    EXPECT_EQ(Log().size(), 1u);
    EXPECT_TRUE(ftp_.ProgressSeen());
}

// The progress objects go at every completion, also a failed one without device or document.
// (A failure that lets the link go is told to the view as the link ends.)
TEST_F(FtpFixture, FailedCompletionDestroysTheProgressOnEveryPath)
{
    const struct {
        const char* name;
        bool device;
        bool document;
        uint32_t status;
        LRESULT result;
        Lines calls;
    } cases[] = {
        {"no device", false, true, 5, 0, {"destroy progress"}},
        {"no document", true, false, 5, 1, {"destroy progress"}},
        {"aborted", true, true, 5, 0,
         {"destroy progress", "popup Phone - File Transfer title 50224 5000", "internal 8"}},
        {"not found", true, true, 0x2000A, 0,
         {"destroy progress", "popup Phone - File Transfer title 50229 5000", "internal 8"}},
        {"any other status", true, true, 1, 0,
         {"destroy progress", "popup Phone - File Transfer title 50239 5000", "internal 8"}},
    };
    for (const auto& c : cases) {
        CFrameFtp ftp(state_, host_);
        host_.device = &device_;
        state_ = FTPUI_CONNECTING;
        ftp.EnterFtpState(FTPUI_CONNECTED, nullptr);
        if (!c.device)
            ftp.ForgetDevice();
        host_.document = c.document;
        state_ = FTPUI_BUSY;
        Log();
        EXPECT_EQ(ftp.OnFTPTransferCompleteFailed(0, LPARAM(c.status)), c.result) << c.name;
        EXPECT_EQ(Log(), c.calls) << c.name;
    }
    EXPECT_EQ(FtpCompletionTitle(11), unsigned(IDS_FTP_STATUS_TIMEOUT));
    EXPECT_EQ(FtpCompletionTitle(6), unsigned(IDS_FTP_STATUS_UNSPECIFIED));
}

// The device leaves the document during a copy (a search set it idle, the user deleted it): the
// copy's failure and the front end's disconnect find no device, and write into none.
TEST_F(FtpFixture, ADeviceThatLeavesIsNoLongerTheTransfersDevice)
{
    struct Document : CQXDocumentModel {
        void SendHint(LPARAM, CObject*) override {}
        void NotifySelectionChanged(WPARAM, LPARAM) override {}
    } document;
    auto* phone = new CDevice(kPhone, L"Phone");
    phone->AddService(new CService(0x1106, L"File Transfer", L"Files", kPhone));
    document.AddDevice(phone);
    host_.device = phone;
    state_ = FTPUI_CONNECTING;
    ftp_.EnterFtpState(FTPUI_CONNECTED, nullptr);
    ASSERT_EQ(ftp_.FtpDevice(), phone);
    state_ = FTPUI_BUSY;
    host_.device = nullptr;

    ASSERT_TRUE(document.RemoveDevice(phone));
    EXPECT_EQ(ftp_.FtpDevice(), nullptr);
    document.ReleaseRemoved(); // the outermost loop ran
    Log();
    EXPECT_EQ(ftp_.OnFTPTransferCompleteFailed(0, 5), 0);
    EXPECT_EQ(Log(), Lines({"destroy progress"}));
}

TEST_F(FtpFixture, ConnectionMessages)
{
    state_ = FTPUI_CONNECTING;
    ftp_.OnFTPConnecting(ftp_.Connection());
    EXPECT_EQ(state_.load(), FTPUI_CONNECTED);
    EXPECT_EQ(Log(), Lines({"pane shown", "snapshot", "status 7"}));

    // a transfer was seen: the disconnection is shown as such
    TransferProgress progress;
    host_.progress[5] = &progress;
    progress.SetTotal(TransferProgress::kNoTotal);
    ftp_.OnFTPProgressUpdate(0, 5);
    Log();
    ftp_.OnFTPDisconnect(ftp_.Connection());
    EXPECT_EQ(state_.load(), FTPUI_IDLE);
    EXPECT_EQ(Log(), Lines({"repaint", "update 5", "popup Phone-File Transfer title 50083 5000", "snapshot",
                            "status 8", "clear list", "pane hidden"}));
    EXPECT_FALSE(ftp_.ProgressSeen());

    EXPECT_EQ(ftp_.OnFTPConnectFailed(ftp_.Connection()), 1);
    EXPECT_EQ(Log(), Lines({"status 9", "browse failed \\", "box"}));
    ftp_.OnFTPNoService(ftp_.Connection());
    EXPECT_EQ(Log(), Lines({"browse failed \\", "box"}));
}

// The watchdog's message ends the connection attempt it names, nothing else: the stuck attempt
// is reset to idle, the user's next request starts another before the posted end is handled,
// and that end then leaves the new attempt alone.
TEST_F(FtpFixture, TheWatchdogsMessageEndsOnlyTheAttemptItNames)
{
    state_ = FTPUI_IDLE;
    ftp_.EnterFtpState(FTPUI_CONNECTING, service_);
    ASSERT_EQ(state_.load(), FTPUI_CONNECTING);
    const uint32_t stuck = ftp_.Connection();
    Log();
    EXPECT_EQ(ftp_.OnFtpEndAttempt(stuck), 0);
    EXPECT_EQ(Log(), Lines({"end connect attempt"}));

    state_ = FTPUI_IDLE; // the watchdog's reset
    ftp_.EnterFtpState(FTPUI_CONNECTING, service_);
    ASSERT_EQ(state_.load(), FTPUI_CONNECTING);
    ASSERT_NE(ftp_.Connection(), stuck);
    Log();
    EXPECT_EQ(ftp_.OnFtpEndAttempt(stuck), 0);
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(state_.load(), FTPUI_CONNECTING);
}

// The local server's client comes as a posted address; a made-up lParam names no device.
TEST_F(FtpFixture, ServerLinkMessagesReadOnlyPostedAddresses)
{
    struct Keep : qxroles::OwnerChannel {
        uintptr_t key = 0;
        intptr_t Send(qxroles::OwnerWindow, regmsg::Id, uintptr_t, uintptr_t) override { return 0; }
        bool Post(qxroles::OwnerWindow, regmsg::Id, uintptr_t, uintptr_t lParam) override
        {
            key = lParam;
            return true;
        }
    } channel;
    qxroles::SetOwnerChannel(&channel);
    qxroles::PostToOwner(1, regmsg::Id::WM_FTP_SVC_CONNECTED, 0, std::make_unique<qxroles::Posted<_BD_ADDR>>(kPhone));
    qxroles::SetOwnerChannel(nullptr);
    ftp_.OnFTPSvcConnected(LPARAM(channel.key), true);
    ftp_.OnFTPSvcConnected(LPARAM(channel.key), false);  // claimed once: the second names nothing
    ftp_.OnFTPSvcConnected(LPARAM(0x7FFF1234), true);
    EXPECT_EQ(Log(), Lines({"local service connected for device", "snapshot", "local service free alone", "snapshot",
                            "local service connected alone", "snapshot"}));
    EXPECT_EQ(qxroles::PendingPostedPayloads(), 0u);
}

// Every operation once the requested folder is listed.
TEST_F(FtpFixture, ShellOperationsStartFromTheRequestedFolder)
{
    auto root = Folder(L"");
    const struct {
        int operation;
        Lines first;
        Lines second;
    } cases[] = {
        {0, {"show root", "listing root", "internal 8", "destroy progress"}, {}},
        {1, {"show root", "post user+12 0", "destroy progress"}, {"show root", "listing root", "internal 8", "destroy progress"}},
        {2, {"show root", "post command 32795", "destroy progress"}, {"show root", "listing root", "internal 8", "destroy progress"}},
        {3, {"show root", "post user+13 0", "destroy progress"}, {"show root", "listing root", "internal 8", "destroy progress"}},
        {4, {"show root", "post command 32850", "destroy progress"}, {"show root", "listing root", "internal 8", "destroy progress"}},
        {5, {"show root", "post user+14 0", "destroy progress"}, {"show root", "listing root", "internal 8", "destroy progress"}},
        {6, {"show root", "post command 57637", "destroy progress"}, {"show root", "listing root", "internal 8", "destroy progress"}},
        // a move deletes, without asking, after its get
        {7, {"show root", "post user+14 0", "destroy progress"}, {"show root", "post user+12 1", "destroy progress"}},
    };
    for (const auto& c : cases) {
        ftp_.SetShellRequest(FtpShellRequest{L"", L"", c.operation, 0});
        state_ = FTPUI_CONNECTED;
        ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
        EXPECT_EQ(Log(), c.first) << c.operation;
        if (c.operation == 0)
            continue;
        state_ = FTPUI_CONNECTED;
        ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
        EXPECT_EQ(Log(), c.second) << c.operation;
    }
}

// A request ends at its last step, or where its connection ends: the next connection (the
// menu's, or the link coming back) lists the folder and carries out nothing of it again.
TEST_F(FtpFixture, AFinishedShellRequestNeverRunsAgain)
{
    auto root = Folder(L"");
    const struct {
        const char* name;
        int operation;
        std::function<void()> end;
    } kCases[] = {
        {"listed", 0, [&] {
             state_ = FTPUI_CONNECTED;
             ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
         }},
        {"got, then listed", 3, [&] {
             for (int step = 0; step < 2; ++step) {
                 state_ = FTPUI_CONNECTED;
                 ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
             }
         }},
        {"link lost before its step", 1, [&] {
             state_ = FTPUI_CONNECTED;
             ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
             ftp_.OnFTPDisconnect(ftp_.Connection());
         }},
        {"connection failed", 5, [&] { ftp_.OnFTPConnectFailed(ftp_.Connection()); }},
    };
    // what a connection of the menu's shows
    state_ = FTPUI_CONNECTED;
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
    const Lines plain = Log();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ftp_.SetShellRequest(FtpShellRequest{L"", L"x.txt*", c.operation, 0});
        c.end();
        EXPECT_EQ(ftp_.ShellRequest().operation, -1);
        Log();
        state_ = FTPUI_CONNECTED;
        ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
        EXPECT_EQ(Log(), plain);
    }
}

// A shell request's step that starts nothing ends the request (kept open, every later shell
// request were refused as busy): the front end or the list gone under the posted step (the
// user is told), a new folder or a paste whose folder changed under its prompt (nothing failed).
TEST_F(FtpFixture, AShellStepThatStartsNothingEndsItsRequest)
{
    auto root = Folder(L"");
    state_ = FTPUI_CONNECTING;
    ftp_.EnterFtpState(FTPUI_CONNECTED, nullptr);
    ASSERT_EQ(ftp_.FtpDevice(), &device_);
    const struct {
        const char* name;
        int operation;
        std::function<void()> meet;
        std::function<void()> step;
        size_t boxes;
    } kCases[] = {
        {"send, the front end gone", 2, [&] { host_.profile = false; }, [&] { ftp_.OnCmdFtpSendfile(); }, 1},
        {"copy, the list gone", 5, [&] { host_.listShown = false; }, [&] { ftp_.OnShellFtpGetFirst(); }, 1},
        {"delete, the front end gone", 1, [&] { host_.profile = false; }, [&] { ftp_.OnShellFtpDelete(0); }, 1},
        {"new folder, the folder changed", 4, [&] { host_.result = S_FALSE; }, [&] { ftp_.OnCmdFtpNewFolder(); }, 0},
        {"paste, the folder changed", 6,
         [&] {
             host_.result = S_FALSE;
             host_.pending = 1;
         },
         [&] { ftp_.OnCmdFtpEditPaste2(); }, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.listShown = true;
        host_.profile = true;
        host_.result = S_OK;
        host_.pending = 0;
        host_.boxes.clear();
        ftp_.SetShellRequest(FtpShellRequest{L"", L"x.txt*", c.operation, 0});
        state_ = FTPUI_CONNECTED;
        ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));  // posts the step
        c.meet();
        c.step();
        EXPECT_EQ(ftp_.ShellRequest().operation, -1);
        EXPECT_EQ(state_.load(), FTPUI_DISCONNECTING) << "the link the request made is let go";
        EXPECT_EQ(host_.boxes.size(), c.boxes);
        Log();
    }
}

// A shell request owns the folder pane from its arrival to its end: another device selected
// meanwhile (the user, or another window's command for its own device) leaves the pane, and the
// posted step runs on the request's device; a move's delete follows its get.
TEST_F(FtpFixture, AnotherSelectionLeavesAShellRequestItsPane)
{
    const std::filesystem::path destination = LocalFolder("qxtransfers_keep_");
    std::ofstream(destination / "x.txt") << "fetched";
    const std::string dest = Narrow(destination.wstring());
    auto root = Folder(L"");
    host_.marked = root.get();
    CDevice other(_BD_ADDR{{1, 2, 3, 4, 5, 6}}, L"Other");
    state_ = FTPUI_CONNECTING;
    ftp_.EnterFtpState(FTPUI_CONNECTED, nullptr);
    ASSERT_EQ(ftp_.FtpDevice(), &device_);
    const auto selectOther = [&] {
        ftp_.FollowSelection(&other);
        const Lines seen = Log();
        // the pane the frame hid is no longer shown to the step
        host_.listShown = std::find(seen.begin(), seen.end(), "pane hidden") == seen.end();
        EXPECT_TRUE(host_.listShown) << "the pane was hidden under the request";
    };
    const struct {
        const char* name;
        int operation;
        std::wstring names;
        std::function<void()> step;
        Lines want;
    } kCases[] = {
        {"delete", 1, L"x.txt*", [&] { ftp_.OnShellFtpDelete(0); }, {"mark names x.txt*", "delete root confirm 1"}},
        {"get", 3, L"x.txt*", [&] { ftp_.OnShellFtpGet(); }, {"mark names x.txt*", "get root ask"}},
        {"copy", 5, destination.wstring() + L"*x.txt*", [&] { ftp_.OnShellFtpGetFirst(); },
         {"mark names x.txt*", "get root to " + dest}},
        {"move", 7, destination.wstring() + L"*x.txt*", [&] { ftp_.OnShellFtpGetFirst(); },
         {"mark names x.txt*", "get root to " + dest}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.listShown = true;
        host_.boxes.clear();
        ftp_.SetShellRequest(FtpShellRequest{L"", c.names, c.operation, 0});
        state_ = FTPUI_CONNECTED;
        ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));  // posts the step
        Log();
        selectOther();
        c.step();
        EXPECT_EQ(Log(), c.want);
        EXPECT_EQ(ftp_.ShellRequest().operation, c.operation) << "the request goes on";
        EXPECT_EQ(state_.load(), FTPUI_CONNECTED);
        EXPECT_TRUE(host_.boxes.empty());
        if (c.operation == 7) {
            // the get arrived: the delete is posted, and runs though the selection moved again
            ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
            Log();
            selectOther();
            ftp_.OnShellFtpDelete(1);
            EXPECT_EQ(Log(), Lines({"mark names x.txt*", "delete root confirm 0"}));
        }
        // once the request ended, the pane follows the selection again
        ftp_.OnFTPDisconnect(ftp_.Connection());
        state_ = FTPUI_CONNECTING;
        ftp_.EnterFtpState(FTPUI_CONNECTED, nullptr);
        Log();
        ftp_.FollowSelection(&other);
        EXPECT_EQ(Log(), Lines({"pane hidden"}));
    }
    std::filesystem::remove_all(destination);
}

// A new folder or a paste of the user's own whose folder changed under its prompt made or sent
// nothing, and nothing failed: the user's connection stays, and no failure is shown.
TEST_F(FtpFixture, AFolderChangedUnderItsPromptKeepsTheUsersConnection)
{
    const struct {
        const char* name;
        std::function<void()> command;
    } kCases[] = {
        {"new folder", [&] { ftp_.OnCmdFtpNewFolder(); }},
        {"paste", [&] { ftp_.OnCmdFtpEditPaste2(); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        state_ = FTPUI_CONNECTED;
        host_.result = S_FALSE;
        host_.pending = 1;
        host_.boxes.clear();
        c.command();
        EXPECT_EQ(state_.load(), FTPUI_CONNECTED);
        EXPECT_TRUE(host_.boxes.empty());
        Log();
    }
}

// The shell's paste step passes its request's word (1 for a drop: the first path names the
// target folder); a paste from the menu afterwards is a plain one, never the old drop's.
TEST_F(FtpFixture, OnlyTheShellsPasteStepCarriesItsWord)
{
    auto root = Folder(L"");
    ftp_.SetShellRequest(FtpShellRequest{L"", L"", 6, 1});
    state_ = FTPUI_CONNECTED;
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
    EXPECT_EQ(Log(), Lines({"show root", "post command 57637", "destroy progress"}));
    host_.result = S_OK;
    ftp_.OnCmdFtpEditPaste();
    EXPECT_EQ(Log(), Lines({"paste 1"}));
    state_ = FTPUI_CONNECTED;
    ftp_.OnCmdFtpEditPaste();
    EXPECT_EQ(Log(), Lines({"paste 0"}));
    EXPECT_EQ(ftp_.ShellRequest().operation, -1);
}

TEST_F(FtpFixture, RequestTwoFoldersDeep)
{
    auto root = Folder(L"");
    auto a = Folder(L"\\a");
    auto b = Folder(L"\\a\\b");
    host_.folders[L"\\a"] = a.get();
    host_.folders[L"\\a\\b"] = b.get();
    host_.marked = b.get();
    ftp_.SetShellRequest(FtpShellRequest{L"\\a\\b", L"x.txt*", 3, 0});
    state_ = FTPUI_CONNECTING;
    ftp_.OnFTPConnecting(ftp_.Connection());
    Log();
    for (CQXFTFileFolder* folder : {root.get(), a.get(), b.get()})
        ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(folder->Key()));
    EXPECT_EQ(Log(), Lines({"show root", "mark folder \\a", "browse \\a 1", "destroy progress", "show \\a",
                            "mark folder \\a\\b", "browse \\a\\b 1", "destroy progress", "show \\a\\b",
                            "post user+13 0", "destroy progress"}));
    ftp_.OnShellFtpGet();
    EXPECT_EQ(Log(), Lines({"mark names x.txt*", "get \\a\\b ask"}));
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(b->Key()));
    EXPECT_EQ(Log(), Lines({"show \\a\\b", "listing \\a\\b", "internal 8", "destroy progress"}));
    EXPECT_EQ(ftp_.ShellStage(), 0);

    // a folder that is not listed: the listing request fails at the requested path
    ftp_.SetShellRequest(FtpShellRequest{L"\\gone\\x", L"", 0, 0});
    state_ = FTPUI_CONNECTED;
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
    EXPECT_EQ(Log(), Lines({"show root", "mark folder \\gone", "internal 8", "browse failed \\gone\\x", "box",
                            "destroy progress"}));
    EXPECT_EQ(host_.boxes.back(), "Unable to browse device folder: \\gone\\x");
}

// Copy and move name the local destination first; a move deletes on the device only what arrived.
TEST_F(FtpFixture, MoveDeletesOnlyWhatArrived)
{
    const std::filesystem::path destination = LocalFolder("qxtransfers_move_");
    auto root = Folder(L"");
    host_.marked = root.get();
    const std::wstring dest = destination.wstring();

    ftp_.SetShellRequest(FtpShellRequest{L"", dest + L"*got.txt*lost.txt*", 7, 0});
    state_ = FTPUI_CONNECTED;
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
    Log();
    ftp_.OnShellFtpGetFirst();
    EXPECT_EQ(Log(), Lines({"mark names got.txt*lost.txt*", "get root to " + Narrow(dest)}));
    std::ofstream(destination / "got.txt") << "fetched";
    state_ = FTPUI_CONNECTED;
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
    EXPECT_EQ(Log(), Lines({"show root", "post user+12 1", "destroy progress"}));
    ftp_.OnShellFtpDelete(1);
    EXPECT_EQ(Log(), Lines({"mark names got.txt*", "delete root confirm 0"}));

    // nothing arrived: nothing is deleted
    ftp_.SetShellRequest(FtpShellRequest{L"", dest + L"*lost.txt*", 7, 0});
    ftp_.OnShellFtpGetFirst();
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
    Log();
    state_ = FTPUI_CONNECTED;
    ftp_.OnShellFtpDelete(1);
    EXPECT_EQ(Log(), Lines({"internal 8", "listing root", "box"}));

    // a destination that is no local folder gets nothing
    for (const std::wstring& bad : {std::wstring(L"relative\\dir"), (destination / L"got.txt").wstring(), std::wstring()}) {
        ftp_.SetShellRequest(FtpShellRequest{L"", bad + L"*got.txt*", 5, 0});
        state_ = FTPUI_CONNECTED;
        ftp_.OnShellFtpGetFirst();
        EXPECT_EQ(Log(), Lines({"internal 8", "box"})) << Narrow(bad);
    }
    std::filesystem::remove_all(destination);
}

// A name the user chose not to replace keeps its own local file: the move leaves the device's
// file of that name alone, and deletes what the get fetched (replaced files included).
TEST_F(FtpFixture, MoveKeepsOnTheDeviceWhatTheReplacePromptSkipped)
{
    const std::filesystem::path destination = LocalFolder("qxtransfers_move_kept_");
    std::ofstream(destination / "kept.txt") << "the user's own";
    std::ofstream(destination / "replaced.txt") << "the user's old";
    auto root = Folder(L"");
    host_.marked = root.get();
    const std::wstring dest = destination.wstring();

    ftp_.SetShellRequest(FtpShellRequest{L"", dest + L"*kept.txt*replaced.txt*got.txt*", 7, 0});
    state_ = FTPUI_CONNECTED;
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
    Log();
    host_.skipped = {L"kept.txt"};  // "No" at its replace prompt
    ftp_.OnShellFtpGetFirst();
    EXPECT_EQ(Log(), Lines({"mark names kept.txt*replaced.txt*got.txt*", "get root to " + Narrow(dest)}));
    std::ofstream(destination / "replaced.txt") << "fetched";
    std::ofstream(destination / "got.txt") << "fetched";
    state_ = FTPUI_CONNECTED;
    ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
    EXPECT_EQ(Log(), Lines({"show root", "post user+12 1", "destroy progress"}));
    ftp_.OnShellFtpDelete(1);
    EXPECT_EQ(Log(), Lines({"mark names replaced.txt*got.txt*", "delete root confirm 0"}));
    std::filesystem::remove_all(destination);
}

// A second phone beside the fixture's: its file-transfer service and the device the host finds
// for it.
class TwoPhones : public FtpFixture {
protected:
    TwoPhones()
    {
        otherService_ = AddFileTransfer(other_, L"Other");
        host_.other = &other_;
    }
    // A request and the link made for it, as the frame starts one.
    void Connect(CService* service, int operation, const wchar_t* path = L"")
    {
        state_ = FTPUI_IDLE;
        if (operation >= 0)
            ftp_.SetShellRequest(FtpShellRequest{path, L"x.txt*", operation, 0});
        ftp_.EnterFtpState(FTPUI_CONNECTING, service);
        ftp_.OnFTPConnecting(ftp_.Connection());
        ASSERT_EQ(state_.load(), FTPUI_CONNECTED);
    }
    static bool Has(const Lines& lines, const std::string& entry)
    {
        return std::find(lines.begin(), lines.end(), entry) != lines.end();
    }
    // Completions of transfers the running request `open` did not start: a phone's upload, one
    // of the request `ended` already over, and the menu's beside it.
    struct Other {
        const char* name;
        uintptr_t wParam;
    };
    static std::vector<Other> Others(uint32_t ended, uint32_t open)
    {
        return {{"the server's", FtFailedWParam(true, open)},
                {"the cancelled request's", FtFailedWParam(false, ended)},
                {"the menu's", FtFailedWParam(false, 0)}};
    }

    static constexpr _BD_ADDR kOther{{0x21, 0x22, 0x33, 0x44, 0x55, 0x66}};
    CDevice other_{kOther, L"Other"};
    CService* otherService_;
};

// A connection's failure to connect names it: one that comes late (a connect that could not
// start, queued behind the other phone's request that started meanwhile, or a time-out whose
// box outlives its connection) ends neither the other phone's connection nor its request.
TEST_F(TwoPhones, AConnectFailureEndsOnlyItsOwnConnection)
{
    const struct {
        const char* name;
        std::function<void(CFrameFtp&)> fail;  // the failure of the connection to `service_`
    } kCases[] = {
        {"connect failure", [](CFrameFtp& ftp) { ftp.OnFTPConnectFailed(ftp.Connection()); }},
        {"no service", [](CFrameFtp& ftp) { ftp.OnFTPNoService(ftp.Connection()); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // the first phone's connect cannot even start: its failure is still in the queue when
        // the other phone's request connects
        state_ = FTPUI_IDLE;
        host_.internalResult = 0;
        ftp_.SetShellRequest(FtpShellRequest{L"", L"", 0, 0});
        ftp_.EnterFtpState(FTPUI_CONNECTING, service_);
        ASSERT_EQ(state_.load(), FTPUI_IDLE);
        const uint32_t failed = ftp_.Connection();
        host_.internalResult = 1;
        ftp_.SetShellRequest(FtpShellRequest{L"", L"", 0, 0});
        ftp_.EnterFtpState(FTPUI_CONNECTING, otherService_);
        ASSERT_EQ(state_.load(), FTPUI_CONNECTING);
        ASSERT_NE(ftp_.Connection(), failed);
        EXPECT_EQ(host_.connections, (std::vector<uint32_t>{failed, ftp_.Connection()}));
        Log();
        ftp_.OnFTPConnectFailed(failed);
        ftp_.OnFTPNoService(failed);
        EXPECT_EQ(state_.load(), FTPUI_CONNECTING);
        EXPECT_EQ(ftp_.ShellRequest().operation, 0);
        EXPECT_EQ(Log(), Lines{});

        // the first phone's connection fails while it is the current one; the other phone's
        // request connects under the failure's box and its pane is left alone
        ftp_.OnFTPDisconnect(ftp_.Connection());
        ftp_.SetShellRequest(FtpShellRequest{L"", L"", 0, 0});
        ftp_.EnterFtpState(FTPUI_CONNECTING, service_);
        ASSERT_EQ(state_.load(), FTPUI_CONNECTING);
        Log();
        host_.boxes.clear();
        host_.underBox = [&] {
            ftp_.OnFTPDisconnect(ftp_.Connection());
            Connect(otherService_, 0);
            Log();
        };
        c.fail(ftp_);
        EXPECT_EQ(host_.boxes.size(), 1u);
        EXPECT_EQ(Log(), Lines{}) << "nothing of the failure after its box";
        EXPECT_EQ(state_.load(), FTPUI_CONNECTED);
        EXPECT_EQ(ftp_.ShellRequest().operation, 0);
        ftp_.OnFTPDisconnect(ftp_.Connection());
        Log();
        host_.connections.clear();
    }
}

// The front end's connecting and disconnect messages name their connection too: one of a
// connection given up (the first phone's, handled behind the other phone's connect) neither
// shows the other's connect as made nor ends it.
TEST_F(TwoPhones, ConnectingAndDisconnectActOnlyForTheirOwnConnection)
{
    const struct {
        const char* name;
        std::function<void(CFrameFtp&, uint32_t)> late;
    } kCases[] = {
        {"connecting", [](CFrameFtp& ftp, uint32_t connection) { ftp.OnFTPConnecting(connection); }},
        {"disconnect", [](CFrameFtp& ftp, uint32_t connection) { ftp.OnFTPDisconnect(connection); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        state_ = FTPUI_IDLE;
        host_.internalResult = 1;
        ftp_.SetShellRequest(FtpShellRequest{L"", L"", 0, 0});
        ftp_.EnterFtpState(FTPUI_CONNECTING, service_);
        const uint32_t first = ftp_.Connection();
        // given up, as the watchdog does; the other phone's request connects
        state_ = FTPUI_IDLE;
        ftp_.SetShellRequest(FtpShellRequest{L"", L"", 0, 0});
        ftp_.EnterFtpState(FTPUI_CONNECTING, otherService_);
        ASSERT_EQ(state_.load(), FTPUI_CONNECTING);
        ASSERT_NE(ftp_.Connection(), first);
        Log();
        c.late(ftp_, first);
        EXPECT_EQ(state_.load(), FTPUI_CONNECTING);
        EXPECT_EQ(ftp_.ShellRequest().operation, 0);
        EXPECT_EQ(Log(), Lines{});
        ftp_.OnFTPDisconnect(ftp_.Connection());
        Log();
        host_.connections.clear();
    }
}

// A disconnect names its device: with nothing connected it is no step (file transfer is usable
// at once, not "disconnecting" until the watchdog), and another device's leaves the link alone.
TEST_F(TwoPhones, ADisconnectActsOnlyOnItsOwnDevicesLink)
{
    for (int32_t nothing : {FTPUI_NONE, FTPUI_IDLE}) {
        state_ = nothing;
        ftp_.Disconnect(kPhone);
        ftp_.EnterFtpState(FTPUI_DISCONNECTING, service_);
        EXPECT_EQ(state_.load(), nothing);
        EXPECT_EQ(Log(), Lines{});
    }
    // after the reminder's Cancel the connect goes through
    ftp_.EnterFtpState(FTPUI_CONNECTING, service_);
    EXPECT_EQ(state_.load(), FTPUI_CONNECTING);
    ftp_.OnFTPDisconnect(ftp_.Connection());
    Log();

    ASSERT_NO_FATAL_FAILURE(Connect(otherService_, 0));
    Log();
    ftp_.Disconnect(kPhone);
    ftp_.EnterFtpState(FTPUI_DISCONNECTING, service_);
    EXPECT_EQ(state_.load(), FTPUI_CONNECTED) << "the other phone's link goes on";
    EXPECT_EQ(ftp_.ShellRequest().operation, 0) << "and its request";
    EXPECT_EQ(Log(), Lines{});
    ftp_.Disconnect(kOther);
    EXPECT_EQ(state_.load(), FTPUI_DISCONNECTING);
    EXPECT_EQ(Log(), Lines{"internal 8"});
}

// A step's prompt outlives its request: the link is lost under it and another window's request
// connects the other phone. The step's failure then tells its own text and ends nothing of the
// other request or its link.
TEST_F(TwoPhones, AStepsEndAfterItsPromptEndsOnlyItsOwnRequest)
{
    auto root = Folder(L"");
    host_.marked = root.get();
    const struct {
        const char* name;
        int operation;  // -1: the menu's own command
        HRESULT result;
        int pending;
        std::function<void()> step;
        size_t boxes;
    } kCases[] = {
        {"send", 2, E_FAIL, 0, [&] { ftp_.OnCmdFtpSendfile(); }, 1},
        {"menu send", -1, E_FAIL, 0, [&] { ftp_.OnCmdFtpSendfile(); }, 1},
        {"new folder fails", 4, E_FAIL, 0, [&] { ftp_.OnCmdFtpNewFolder(); }, 1},
        {"new folder, nothing made", 4, S_FALSE, 0, [&] { ftp_.OnCmdFtpNewFolder(); }, 0},
        {"delete", 1, E_FAIL, 0, [&] { ftp_.OnShellFtpDelete(0); }, 1},
        {"get", 3, S_FALSE, 0, [&] { ftp_.OnShellFtpGet(); }, 0},
        {"paste's first step", 6, S_FALSE, 1, [&] { ftp_.OnCmdFtpEditPaste2(); }, 0},
        {"paste's second step", 6, E_FAIL, 2, [&] { ftp_.OnCmdFtpEditPaste3(); }, 1},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.result = S_OK;
        host_.pending = c.pending;
        host_.boxes.clear();
        ASSERT_NO_FATAL_FAILURE(Connect(service_, c.operation));
        if (c.operation == 2 || c.operation == 4) {
            // the request's own step, as its listing posts it
            ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
            Log();
        }
        host_.underPrompt = [&] {
            ftp_.OnFTPDisconnect(ftp_.Connection());
            Connect(otherService_, 0);
            Log();
        };
        host_.result = c.result;
        c.step();
        EXPECT_EQ(state_.load(), FTPUI_CONNECTED) << "the other phone's link goes on";
        EXPECT_EQ(ftp_.FtpDevice(), &other_);
        EXPECT_EQ(ftp_.ShellRequest().operation, 0) << "and its request";
        EXPECT_FALSE(Has(Log(), "internal 8"));
        EXPECT_EQ(host_.boxes.size(), c.boxes);
        ftp_.OnFTPDisconnect(ftp_.Connection());
        Log();
    }
}

// The number each client operation carries is its own: the request's for the request's posted
// steps and its connection, 0 for the menu's commands, copy and drag beside an open request. A
// menu command's failure ends neither the request nor the link made for it.
TEST_F(TwoPhones, EveryClientOperationCarriesItsOwnRequestNumber)
{
    auto root = Folder(L"");
    host_.marked = root.get();
    const struct {
        const char* name;
        int operation;  // the open request's
        bool posted;    // the request's step was posted: the command is that step
        std::function<void()> command;
        bool request;   // carries the request's number, else 0
    } kCases[] = {
        {"the request's send", 2, true, [&] { ftp_.OnCmdFtpSendfile(); }, true},
        {"the menu's send", 2, false, [&] { ftp_.OnCmdFtpSendfile(); }, false},
        {"the menu's send beside another request", 3, false, [&] { ftp_.OnCmdFtpSendfile(); }, false},
        {"the request's new folder", 4, true, [&] { ftp_.OnCmdFtpNewFolder(); }, true},
        {"the menu's new folder", 3, false, [&] { ftp_.OnCmdFtpNewFolder(); }, false},
        {"the request's paste", 6, true, [&] { ftp_.OnCmdFtpEditPaste(); }, true},
        {"the request's get", 3, true, [&] { ftp_.OnShellFtpGet(); }, true},
        {"copy", 3, false, [&] { ftp_.OnCmdFtpEditCopy(); }, false},
        {"drag", 3, false, [&] { ftp_.OnFtpBeginDrag(MK_LBUTTON); }, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.result = S_OK;
        host_.requests.clear();
        ASSERT_NO_FATAL_FAILURE(Connect(service_, c.operation));
        const uint32_t serial = ftp_.ShellSerial();
        EXPECT_EQ(host_.requests, std::vector<uint32_t>{serial}) << "the connection is the request's";
        host_.requests.clear();
        if (c.posted) {
            ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
            Log();
        }
        // the command fails: the menu's ends nothing of the request
        host_.result = E_FAIL;
        c.command();
        EXPECT_EQ(host_.requests, std::vector<uint32_t>{c.request ? serial : 0u});
        if (!c.request) {
            EXPECT_EQ(ftp_.ShellRequest().operation, c.operation) << "the request stays open";
            EXPECT_EQ(state_.load(), FTPUI_CONNECTED) << "and its link";
        }
        ftp_.OnFTPDisconnect(ftp_.Connection());
        Log();
    }
}

// Up while a browse is pending waits for it, as Browse does: the pending listing is not taken
// for the parent's.
TEST_F(FtpFixture, UpWaitsForAPendingBrowse)
{
    state_ = FTPUI_CONNECTED;
    host_.blocked = true;
    ftp_.OnCmdFtpUpFolder();
    EXPECT_EQ(Log(), Lines{});
    host_.blocked = false;
    ftp_.OnCmdFtpUpFolder();
    EXPECT_EQ(Log(), Lines({"up", "clear list"}));
}

// A menu command refused, by a pending browse, by the client running the open request's step
// or by the request's own transfer running, gives up nothing: the request stays open with its
// link, and only the busy box (shown by the front end) is told. Its own next completion then
// carries it a step further.
TEST_F(TwoPhones, AMenuCommandRefusedBesideARequestGivesUpNothing)
{
    auto root = Folder(L"");
    host_.marked = root.get();
    host_.current = root.get();
    const auto blocked = [&] { host_.blocked = true; };
    const auto busy = [&] { host_.result = kFtClientBusy; };
    const auto running = [&] { state_ = FTPUI_BUSY; };
    const struct {
        const char* name;
        std::function<void()> refuse;
        std::function<void()> command;
    } kCases[] = {
        {"up, a browse pending", blocked, [&] { ftp_.OnCmdFtpUpFolder(); }},
        {"browse, a browse pending", blocked, [&] { ftp_.OnCmdFtpBrowse(); }},
        {"up, the client busy", busy, [&] { ftp_.OnCmdFtpUpFolder(); }},
        {"send, the client busy", busy, [&] { ftp_.OnCmdFtpSendfile(); }},
        {"new folder, the client busy", busy, [&] { ftp_.OnCmdFtpNewFolder(); }},
        {"copy, the client busy", busy, [&] { ftp_.OnCmdFtpEditCopy(); }},
        {"browse, the client busy", busy, [&] { ftp_.OnCmdFtpBrowse(); }},
        {"get, the client busy", busy, [&] { ftp_.OnCmdFtpGetfile(); }},
        {"delete, the client busy", busy, [&] { ftp_.OnCmdFtpDeleteFile(); }},
        {"paste, the client busy", busy, [&] { ftp_.OnCmdFtpEditPaste(); }},
        {"browse, the request's transfer running", running, [&] { ftp_.OnCmdFtpBrowse(); }},
        {"get, the request's transfer running", running, [&] { ftp_.OnCmdFtpGetfile(); }},
        {"delete, the request's transfer running", running, [&] { ftp_.OnCmdFtpDeleteFile(); }},
        {"paste, the request's transfer running", running, [&] { ftp_.OnCmdFtpEditPaste(); }},
        {"up, the request's transfer running", running, [&] { ftp_.OnCmdFtpUpFolder(); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.blocked = false;
        host_.result = S_OK;
        ASSERT_NO_FATAL_FAILURE(Connect(service_, 3));
        const uint32_t serial = ftp_.ShellSerial();
        Log();
        c.refuse();
        const int32_t state = state_.load();
        c.command();
        EXPECT_EQ(ftp_.ShellSerial(), serial) << "the request stays open";
        EXPECT_EQ(state_.load(), state) << "and its link";
        for (const std::string& line : Log()) {
            EXPECT_EQ(line.find("box"), std::string::npos) << line;
            EXPECT_NE(line, "internal 8");
        }
        // the request's own listing arrives: its next step is posted
        host_.blocked = false;
        host_.result = S_OK;
        state_ = FTPUI_CONNECTED;
        ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key()));
        EXPECT_TRUE(Has(Log(), "post user+13 0"));
        ftp_.OnFTPDisconnect(ftp_.Connection());
        Log();
    }
}

// A command the front end refused beside the client's running request told the user so as it
// refused it, and the last file and error are still the running request's: the window shows no
// second box (it named that request's file and error as this command's failure). The menu's
// command refused so gives up nothing of the open request; a shell request's own step refused
// so (its browse towards the requested folder too) ends its request and the link made for it,
// and its view hears that once.
TEST_F(TwoPhones, ACommandRefusedAsBusyIsToldOnce)
{
    auto root = Folder(L"");
    auto a = Folder(L"\\a");
    host_.marked = root.get();
    host_.folders[L"\\a"] = a.get();
    const struct {
        const char* name;
        int operation;  // the open request's
        const wchar_t* path;
        bool own;  // the request's own step, else the menu's command
        std::function<void()> command;
    } kCases[] = {
        {"browse", 3, L"", false, [&] { ftp_.OnCmdFtpBrowse(); }},
        {"double click", 3, L"", false, [&] { ftp_.OnFtpBrowseSelected(); }},
        {"get", 3, L"", false, [&] { ftp_.OnCmdFtpGetfile(); }},
        {"delete", 3, L"", false, [&] { ftp_.OnCmdFtpDeleteFile(); }},
        {"paste", 3, L"", false, [&] { ftp_.OnCmdFtpEditPaste(); }},
        {"the request's get", 3, L"", true, [&] { ftp_.OnShellFtpGet(); }},
        {"the request's delete", 1, L"", true, [&] { ftp_.OnShellFtpDelete(0); }},
        {"the request's browse to its folder", 3, L"\\a", true,
         [&] { ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key())); }},
        {"the request's listing browse to its folder", 0, L"\\a", true,
         [&] { ftp_.OnFTPTransferCompleteSuccess(Own(), LPARAM(root->Key())); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.result = S_OK;
        ASSERT_NO_FATAL_FAILURE(Connect(service_, c.operation, c.path));
        const uint32_t serial = ftp_.ShellSerial();
        host_.result = kFtClientBusy;
        Log();
        c.command();
        const Lines seen = Log();
        EXPECT_FALSE(seen.empty()) << "the command was asked";
        for (const std::string& line : seen)
            EXPECT_EQ(line.find("box"), std::string::npos) << line;
        EXPECT_EQ(ftp_.ShellSerial(), c.own ? 0u : serial);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "internal 8"), c.own ? 1 : 0) << "the request's link";
        ftp_.OnFTPDisconnect(ftp_.Connection());
        const Lines end = Log();
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "status 8") + std::count(end.begin(), end.end(), "status 8"), 1)
            << "the view hears of the end once";
    }
}

// A request's end reaches its view once, whether its transfer failed or its posted step found
// the frame not ready: from the link's end when the front end is asked to let the link go, else
// at once (the link busy with the menu's transfer, already ending, or the adapter gone). The
// menu's transfer keeps its link.
TEST_F(TwoPhones, ARequestsEndIsToldToItsViewOnce)
{
    auto root = Folder(L"");
    host_.marked = root.get();
    const auto fail = [&] { ftp_.OnFTPTransferCompleteFailed(Own(), 5); };
    const auto step = [&] { ftp_.OnShellFtpGet(); };
    const auto running = [&] { state_ = FTPUI_BUSY; };
    const auto userDisconnects = [&] { ftp_.Disconnect(kPhone); };
    const auto adapterGone = [&] { state_ = FTPUI_NONE; };
    const struct {
        const char* name;
        std::function<void()> meet;  // what came before the end
        std::function<void()> end;
        bool letsLinkGo;  // the end asks the front end to let the link go
        int32_t after;
    } kCases[] = {
        {"its transfer failed", running, fail, true, FTPUI_DISCONNECTING},
        {"its transfer failed as the user disconnects", [&] { running(); userDisconnects(); }, fail, false,
         FTPUI_DISCONNECTING},
        {"its transfer failed, the adapter gone", adapterGone, fail, false, FTPUI_NONE},
        {"its step, the list gone", [&] { host_.listShown = false; }, step, true, FTPUI_DISCONNECTING},
        {"its step, the menu's transfer running", running, step, false, FTPUI_BUSY},
        {"its step as the user disconnects", userDisconnects, step, false, FTPUI_DISCONNECTING},
        {"its step, the adapter gone", adapterGone, step, false, FTPUI_NONE},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.listShown = true;
        ASSERT_NO_FATAL_FAILURE(Connect(service_, 3));
        c.meet();
        Log();
        c.end();
        Lines seen = Log();
        EXPECT_EQ(ftp_.ShellSerial(), 0u) << "the request ended";
        EXPECT_EQ(state_.load(), c.after);
        EXPECT_EQ(Has(seen, "internal 8"), c.letsLinkGo);
        // the front end tells the link's end it was asked for
        if (state_.load() == FTPUI_DISCONNECTING) {
            ftp_.OnFTPDisconnect(ftp_.Connection());
            const Lines end = Log();
            seen.insert(seen.end(), end.begin(), end.end());
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "status 8"), 1) << ::testing::PrintToString(seen);
    }
}

// A menu command refused because the client is busy (a browse pending, a delete running, another
// command's prompt open) leaves the main window's own connection as it was: the running request
// ends as its own, so no command re-sends the folder whose listing is still coming or drops the
// link that request uses.
TEST_F(TwoPhones, AMenuCommandRefusedAsBusyKeepsTheLink)
{
    auto root = Folder(L"");
    host_.marked = root.get();
    host_.current = root.get();
    const struct {
        const char* name;
        std::function<void()> command;
    } kCases[] = {
        {"browse", [&] { ftp_.OnCmdFtpBrowse(); }},
        {"double click", [&] { ftp_.OnFtpBrowseSelected(); }},
        {"get", [&] { ftp_.OnCmdFtpGetfile(); }},
        {"delete", [&] { ftp_.OnCmdFtpDeleteFile(); }},
        {"paste", [&] { ftp_.OnCmdFtpEditPaste(); }},
        {"send file", [&] { ftp_.OnCmdFtpSendfile(); }},
        {"new folder", [&] { ftp_.OnCmdFtpNewFolder(); }},
        {"up", [&] { ftp_.OnCmdFtpUpFolder(); }},
        {"copy", [&] { ftp_.OnCmdFtpEditCopy(); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        host_.result = S_OK;
        ASSERT_NO_FATAL_FAILURE(Connect(service_, -1));
        host_.result = kFtClientBusy;
        Log();
        c.command();
        EXPECT_EQ(state_.load(), FTPUI_CONNECTED);
        const Lines seen = Log();
        EXPECT_FALSE(seen.empty()) << "the command was asked";
        for (const std::string& line : seen) {
            EXPECT_NE(line, "internal 8");
            EXPECT_NE(line.rfind("listing ", 0), 0u) << line;
            EXPECT_EQ(line.find("box"), std::string::npos) << line;
        }
        ftp_.OnFTPDisconnect(ftp_.Connection());
        Log();
    }
}

// A view's Cancel names its request: an older request's number cancels nothing of the running
// one; its own ends the client's transfer and the link made for it.
TEST_F(TwoPhones, ACancelEndsOnlyTheRequestItNames)
{
    ASSERT_NO_FATAL_FAILURE(Connect(service_, 3));
    const uint32_t first = ftp_.ShellSerial();
    ftp_.OnFTPDisconnect(ftp_.Connection());
    ASSERT_NO_FATAL_FAILURE(Connect(otherService_, 3));
    const uint32_t second = ftp_.ShellSerial();
    ASSERT_NE(first, second);
    state_ = FTPUI_BUSY;
    Log();
    ftp_.CancelShellRequest(first);
    ftp_.CancelShellRequest(0);
    EXPECT_EQ(state_.load(), FTPUI_BUSY);
    EXPECT_EQ(ftp_.ShellRequest().operation, 3);
    EXPECT_EQ(Log(), Lines{});
    ftp_.CancelShellRequest(second);
    EXPECT_EQ(ftp_.ShellRequest().operation, -1);
    EXPECT_EQ(state_.load(), FTPUI_DISCONNECTING);
    EXPECT_EQ(Log(), Lines({"cancel operation", "internal 8"}));
}

// A failed completion names its side and the request its transfer was started for: a phone's
// failed upload, the late failure of a request already cancelled and the menu's transfer beside
// the request end nothing of the request running now; that request's own failure ends it, also
// when its device has left the document meanwhile (nothing to show it on; kept open, every later
// request were refused as busy).
TEST_F(TwoPhones, AFailedCompletionEndsOnlyTheRequestItWasStartedFor)
{
    ASSERT_NO_FATAL_FAILURE(Connect(service_, 3));
    const uint32_t first = ftp_.ShellSerial();
    ftp_.CancelShellRequest(first);
    ftp_.OnFTPDisconnect(ftp_.Connection());
    struct Document : CQXDocumentModel {
        void SendHint(LPARAM, CObject*) override {}
        void NotifySelectionChanged(WPARAM, LPARAM) override {}
    } document;
    const struct {
        const char* name;
        bool deviceLeaves;
    } kRows[] = {{"its device kept", false}, {"its device left the document", true}};
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        CDevice* phone = nullptr;
        if (row.deviceLeaves) {
            phone = new CDevice(_BD_ADDR{{0x31, 0x32, 0x33, 0x44, 0x55, 0x66}}, L"Third");
            CService* service = AddFileTransfer(*phone, L"Third");
            document.AddDevice(phone);
            host_.other = phone;
            ASSERT_NO_FATAL_FAILURE(Connect(service, 3));
        } else {
            ASSERT_NO_FATAL_FAILURE(Connect(otherService_, 3));
        }
        const uint32_t second = ftp_.ShellSerial();
        if (row.deviceLeaves) {
            ASSERT_EQ(ftp_.FtpDevice(), phone);
            host_.other = nullptr;
            host_.device = nullptr;
            ASSERT_TRUE(document.RemoveDevice(phone));
            ASSERT_EQ(ftp_.FtpDevice(), nullptr);
            document.ReleaseRemoved();  // the outermost loop ran
        }
        for (const auto& c : Others(first, second)) {
            SCOPED_TRACE(c.name);
            state_ = FTPUI_BUSY;
            Log();
            ftp_.OnFTPTransferCompleteFailed(c.wParam, 5);
            EXPECT_EQ(ftp_.ShellSerial(), second) << "the running request goes on";
            EXPECT_NE(state_.load(), FTPUI_DISCONNECTING) << "and its link";
            const Lines log = Log();
            EXPECT_FALSE(Has(log, "internal 8"));
            EXPECT_FALSE(Has(log, "status 8"));
        }
        state_ = FTPUI_BUSY;
        Log();
        ftp_.OnFTPTransferCompleteFailed(FtFailedWParam(false, second), 5);
        EXPECT_EQ(ftp_.ShellSerial(), 0u);
        EXPECT_EQ(state_.load(), FTPUI_DISCONNECTING);
        Lines log = Log();
        // the front end is asked to let the link go only through a device the frame still has
        EXPECT_EQ(Has(log, "internal 8"), !row.deviceLeaves);
        if (!row.deviceLeaves) {
            ftp_.OnFTPDisconnect(ftp_.Connection());
            const Lines end = Log();
            log.insert(log.end(), end.begin(), end.end());
        }
        EXPECT_EQ(std::count(log.begin(), log.end(), "status 8"), 1) << "the view hears its request ended, once";
        ftp_.OnFTPDisconnect(ftp_.Connection());
        Log();
    }
}

// A success names the request its transfer was started for too: a phone's upload, the late
// success of a request already cancelled and the menu's transfer beside the request run none of
// the running request's steps; that request's own success takes it to its next step.
TEST_F(TwoPhones, ASuccessContinuesOnlyTheRequestItWasStartedFor)
{
    auto root = Folder(L"");
    ASSERT_NO_FATAL_FAILURE(Connect(service_, 3));
    const uint32_t first = ftp_.ShellSerial();
    ftp_.CancelShellRequest(first);
    ftp_.OnFTPDisconnect(ftp_.Connection());
    ASSERT_NO_FATAL_FAILURE(Connect(otherService_, 3));
    const uint32_t second = ftp_.ShellSerial();
    for (const auto& c : Others(first, second)) {
        SCOPED_TRACE(c.name);
        Log();
        ftp_.OnFTPTransferCompleteSuccess(c.wParam, LPARAM(root->Key()));
        EXPECT_FALSE(Has(Log(), "post user+13 0")) << "the request's get is not started";
        EXPECT_EQ(ftp_.ShellSerial(), second);
        EXPECT_EQ(ftp_.ShellStage(), 0);
    }
    ftp_.OnFTPTransferCompleteSuccess(FtFailedWParam(false, second), LPARAM(root->Key()));
    EXPECT_EQ(Log(), Lines({"show root", "post user+13 0", "destroy progress"}));
    EXPECT_EQ(ftp_.ShellSerial(), second);
}

} // namespace
