// The folder's link to the main program without Explorer: a hidden "NSFViewClass" window with a
// device model of its own registers with the running main program and runs one operation:
//   btfolder_link SECONDS search            the device search (ends at status 3)
//   btfolder_link SECONDS services ADDRESS  that device's service search (ends at status 4)
//   btfolder_link SECONDS list ADDRESS      the listing of its file-transfer service's root
// Records are printed as they arrive: "status C", "inbox PATH", "device ADDRESS "NAME"
// connected=C trusted=T", "service ADDRESS 0xCLASS "NAME" "TYPE"", "entry "NAME" folder=F size=S".
// Exit 0 once the operation ended, 1 on a refusal, 2 when SECONDS passed first.
#include "btfolder/main_link.h"
#include "btfolder/remote_request.h"
#include "main_program.h"
#include "text_convert.h"
#include "view_link_window.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

using namespace btfolder;

constexpr uint16_t kFileTransferClass = 0x1106;
constexpr UINT_PTR kDeadlineTimer = 1;

enum class Operation { Search, Services, List };

void Print(const std::wstring& line)
{
    std::printf("%s\n", text::WideToUtf8(line).c_str());
    std::fflush(stdout);
}

std::wstring Quoted(const CString& text) { return L"\"" + std::wstring(static_cast<const wchar_t*>(text)) + L"\""; }

class LinkTool : public LinkHost {
public:
    LinkTool(Operation operation, std::wstring address)
        : operation_(operation), address_(std::move(address)), link_(module_, *this, &doc_), window_(link_)
    {
    }

    bool Start()
    {
        WNDCLASSW type{};
        type.lpfnWndProc = Procedure;
        type.hInstance = GetModuleHandleW(nullptr);
        type.lpszClassName = L"NSFViewClass";
        RegisterClassW(&type);
        view_ = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, nullptr, nullptr, type.hInstance, this);
        if (!view_)
            return false;
        window_.Attach(view_);
        link_.FindMainWindow();
        if (!module_.mainWindow) {
            Print(L"no main window");
            return false;
        }
        window_.Register(true);
        return true;
    }

    void Run()
    {
        switch (operation_) {
        case Operation::Search:
            PostMessageW(view_, WM_COMMAND, VIEWCMD_DEVICE_SEARCH, 0);
            break;
        case Operation::Services:
            PostMessageW(view_, WM_COMMAND, VIEWCMD_SERVICE_SEARCH, 0);
            break;
        case Operation::List:
            if (!FileTransferPath()) {
                Print(L"no file-transfer service on " + address_);
                End(1);
                return;
            }
            link_.RequestListing();
            break;
        }
    }

    void Stop()
    {
        window_.Register(false);
        window_.Detach();
        DestroyWindow(view_);
    }

    int exitCode = 2;

    // LinkHost
    uintptr_t LookUpMainWindow() override { return reinterpret_cast<uintptr_t>(LookUpMainWindowByTitle()); }
    void StartMainProgram() override {}
    SendOutcome SendCopyData(uintptr_t main, uint32_t code, const uint8_t* data, size_t size) override
    {
        return SendToMainWindow(reinterpret_cast<HWND>(main), view_, code, data, size);
    }
    void PostServiceProperties(uintptr_t, uint16_t) override {}
    void PostToView(TriggerKind kind, uint32_t id) override
    {
        if (kind == TriggerKind::Command)
            PostMessageW(view_, WM_COMMAND, id, 0);
        else
            PostMessageW(view_, WM_USER + id, 0, 0);
    }
    void ShowMessage(uint32_t textId, uint32_t, uint32_t, const std::vector<std::wstring>&) override
    {
        Print(L"box " + std::to_wstring(textId));
        End(1);
    }
    ViewLevel Level() const override { return path_.empty() ? ViewLevel::Services : ViewLevel::Remote; }
    std::wstring FolderText() const override { return operation_ == Operation::Search ? std::wstring() : address_; }
    const ListItemData* Selected() const override { return nullptr; }
    std::wstring PathText() const override { return path_.empty() ? FolderText() : path_; }
    std::vector<std::wstring> SelectedLabels() const override { return {}; }
    void Refresh() override {}
    void Refill() override {}
    void EmptyList() override {}
    void SortByDeviceOrder() override {}
    void RemoveDeviceRow(const std::wstring&) override {}
    void SetSearchMenuEntry(bool) override {}
    void CloseProgress() override {}
    void GoToRoot() override {}
    void GoToDesktop() override {}
    void GoBack() override {}
    void ListingArrived(const uint8_t* data, size_t size) override
    {
        for (const RemoteEntry& entry : ReadRemoteListing(data, size))
            Print(L"entry \"" + entry.name + L"\" folder=" + std::to_wstring(entry.isFolder ? 1 : 0) +
                  L" size=" + std::to_wstring(entry.size));
        link_.waitingForListing = false;
        if (operation_ == Operation::List)
            End(0);
    }
    void CancelRemoteOperation() override { window_.CancelRemoteOperation(*this); }

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == WM_NCCREATE)
            SetWindowLongPtrW(window, GWLP_USERDATA,
                              reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
        auto* tool = reinterpret_cast<LinkTool*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!tool || !tool->view_)
            return DefWindowProcW(window, message, wParam, lParam);
        if (message == WM_TIMER && wParam == kDeadlineTimer) {
            Print(L"timed out");
            tool->End(2);
            return 0;
        }
        if (message == WM_COPYDATA)
            tool->Before(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
        LRESULT result = 0;
        if (tool->window_.Handle(message, wParam, lParam, result)) {
            if (message == WM_COPYDATA)
                tool->After(wParam, reinterpret_cast<const COPYDATASTRUCT*>(lParam));
            return result;
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    bool FromMain(WPARAM sender) const
    {
        return module_.mainWindow && sender == static_cast<WPARAM>(module_.mainWindow);
    }

    void Before(WPARAM sender, const COPYDATASTRUCT* copy)
    {
        if (!copy || !FromMain(sender))
            return;
        const auto* data = static_cast<const uint8_t*>(copy->lpData);
        KeepPayload(copy->dwData, data, copy->cbData);
        if (copy->dwData == MWNOTIFY_INBOX_PATH)
            Print(L"inbox " + ReadPayloadText(data, copy->cbData));
        if (copy->dwData == MWNOTIFY_BROWSE_FAILED) {
            Print(L"failed " + ReadPayloadText(data, copy->cbData));
            End(1);
        }
    }

    void After(WPARAM sender, const COPYDATASTRUCT* copy)
    {
        if (!copy || !FromMain(sender))
            return;
        if (copy->dwData == MWNOTIFY_DEVICE_SNAPSHOT)
            PrintModel();
        if (copy->dwData == MWNOTIFY_STATUS)
            if (const auto status = ReadStatusCode(static_cast<const uint8_t*>(copy->lpData), copy->cbData)) {
                Print(L"status " + std::to_wstring(*status));
                if ((operation_ == Operation::Search && *status == SHELLSTATUS_DISCOVERY_ENDED) ||
                    (operation_ == Operation::Services && *status == SHELLSTATUS_SERVICE_SEARCH_ENDED))
                    End(0);
            }
    }

    void PrintModel()
    {
        CString key;
        CDevice* device = nullptr;
        for (POSITION at = doc_.GetNextDevice(nullptr, key, device); device; at = doc_.GetNextDevice(at, key, device)) {
            Print((device->IsLocalAdapter() ? L"adapter " : L"device ") + std::wstring(device->addressText) + L" " +
                  Quoted(device->name) + L" connected=" + std::to_wstring(device->connected) +
                  L" trusted=" + std::to_wstring(device->trusted));
            for (POSITION s = device->GetFirstServicePosition(); s;) {
                const CService* service = device->GetNextService(s);
                wchar_t serviceClass[8] = {};
                std::swprintf(serviceClass, 8, L"0x%04X", service->serviceClass);
                Print(L"service " + std::wstring(device->addressText) + L" " + serviceClass + L" " +
                      Quoted(service->serviceName) + L" " + Quoted(service->typeText));
            }
            if (!at)
                break;
        }
    }

    // With VLT_LINK_PAYLOADS (a path prefix) each record from the main window is kept as
    // PREFIXn_CODE.bin, for readers that share no code with ours.
    void KeepPayload(ULONG_PTR code, const uint8_t* data, DWORD size)
    {
        wchar_t prefix[MAX_PATH] = {};
        if (!GetEnvironmentVariableW(L"VLT_LINK_PAYLOADS", prefix, MAX_PATH) || (size && !data))
            return;
        const std::wstring path = std::wstring(prefix) + std::to_wstring(++payloads_) + L"_" + std::to_wstring(code) + L".bin";
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return;
        DWORD written = 0;
        WriteFile(file, data, size, &written, nullptr);
        CloseHandle(file);
    }

    bool FileTransferPath()
    {
        const CDevice* device = doc_.GetDevice(address_.c_str());
        const CService* service = device ? device->FindService(kFileTransferClass, L"") : nullptr;
        if (!service)
            return false;
        path_ = address_ + L"\\" + std::wstring(service->typeText) + L"@" + std::to_wstring(kFileTransferClass);
        return true;
    }

    void End(int code)
    {
        if (exitCode == 2 || code != 2)
            exitCode = code;
        PostQuitMessage(code);
    }

    Operation operation_;
    std::wstring address_;
    std::wstring path_;
    LinkModuleState module_;
    CQXExplorerDoc doc_;
    MainLink link_;
    ViewLinkWindow window_;
    HWND view_ = nullptr;
    unsigned payloads_ = 0;

public:
    void SetDeadline(UINT seconds) { SetTimer(view_, kDeadlineTimer, seconds * 1000, nullptr); }
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: btfolder_link SECONDS search | services ADDRESS | list ADDRESS\n");
        return 1;
    }
    const UINT seconds = UINT(std::wcstoul(argv[1], nullptr, 10));
    const std::wstring verb = argv[2];
    Operation operation;
    if (verb == L"search")
        operation = Operation::Search;
    else if (verb == L"services" && argc > 3)
        operation = Operation::Services;
    else if (verb == L"list" && argc > 3)
        operation = Operation::List;
    else {
        std::fprintf(stderr, "btfolder_link: unknown operation\n");
        return 1;
    }
    OleInitialize(nullptr);
    int code = 1;
    {
        LinkTool tool(operation, argc > 3 ? argv[3] : L"");
        if (tool.Start()) {
            tool.SetDeadline(seconds ? seconds : 60);
            tool.Run();
            MSG message;
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
            code = tool.exitCode;
        }
        tool.Stop();
    }
    OleUninitialize();
    return code;
}
