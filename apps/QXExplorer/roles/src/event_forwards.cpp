#include "roles/event_forwards.h"

#include "roles/role_log.h"

#ifdef _WIN32
#include <windows.h>
#include <shlobj.h>
#include <winspool.h>

#include "seams/shell_folders.h"
#include "whole_file.h"

#include <filesystem>
#include <string>
#endif

namespace qxroles {
namespace {

PrintSpooler* installedSpooler = nullptr;

#ifdef _WIN32
class SystemSpooler : public PrintSpooler {
public:
    bool DefaultPrinter(std::wstring& name) override
    {
        DWORD size = 0;
        GetDefaultPrinterW(nullptr, &size);
        if (size == 0)
            return false;
        std::wstring buffer(size, L'\0');
        if (!GetDefaultPrinterW(&buffer[0], &size))
            return false;
        buffer.resize(wcslen(buffer.c_str()));
        name = buffer;
        return true;
    }
    bool PrintRaw(const std::wstring& printer, const std::vector<uint8_t>& data) override
    {
        HANDLE handle = nullptr;
        if (!OpenPrinterW(const_cast<wchar_t*>(printer.c_str()), &handle, nullptr))
            return false;
        wchar_t empty[] = L"";
        DOC_INFO_1W info{empty, nullptr, nullptr};
        bool done = false;
        if (StartDocPrinterW(handle, 1, reinterpret_cast<BYTE*>(&info))) {
            if (StartPagePrinter(handle)) {
                DWORD written = 0;
                done = WritePrinter(handle, const_cast<uint8_t*>(data.data()), DWORD(data.size()), &written) &&
                       written == data.size();
                EndPagePrinter(handle);
            }
            EndDocPrinter(handle);
        }
        ClosePrinter(handle);
        return done;
    }
};
#endif

} // namespace

void SetPrintSpooler(PrintSpooler* spooler) { installedSpooler = spooler; }

#ifdef _WIN32
PrintSpooler& CurrentPrintSpooler()
{
    static SystemSpooler system;
    return installedSpooler ? *installedSpooler : system;
}
#endif

void PrintHcrpServerData()
{
#ifdef _WIN32
    PrintSpooler& spooler = CurrentPrintSpooler();
    std::wstring printer;
    if (!spooler.DefaultPrinter(printer)) {
        RoleLog("Get default printer failed.%d\n", int(GetLastError()));
        return;
    }
    std::wstring folder;
    if (!seams::ShellFolderPath(CSIDL_APPDATA, folder)) {
        RoleLog("file excption\n");
        return;
    }
    std::string bytes;
    if (!files::ReadWholeFile(std::filesystem::path(folder + L"\\" + kHcrpDataFile), bytes)) {
        RoleLog("file excption\n");
        return;
    }
    const std::vector<uint8_t> data(bytes.begin(), bytes.end());
    if (!data.empty())
        spooler.PrintRaw(printer, data);
#else
    (void)installedSpooler;
    RoleLog("Get default printer failed.%d\n", 0);
#endif
}

void RelayPlayerEvent(const uint8_t* body)
{
#ifdef _WIN32
    HWND plugIn = FindWindowW(kPlayerPlugInWindow, kPlayerPlugInWindow);
    if (!plugIn)
        return;
    uint8_t record[5];
    std::copy(body, body + 5, record);
    COPYDATASTRUCT copy{0, sizeof record, record};
    // the player's window is another program's: a hung or busy player must not hold the
    // stack's callback thread, which every later event waits for
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(plugIn, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG,
                             kPlayerNoticeTimeoutMs, &answer))
        RoleLog("Player notice not taken by the plug-in within %u ms (%lu)\n", unsigned(kPlayerNoticeTimeoutMs),
                static_cast<unsigned long>(GetLastError()));
#else
    (void)body;
#endif
}

} // namespace qxroles
