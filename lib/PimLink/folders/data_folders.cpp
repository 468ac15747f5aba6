#include "folders/data_folders.h"

#include "os/os.h"

#include <atomic>
#include <cstring>
#include <cwchar>

namespace {

int g_isClient = 1;
std::wstring g_deviceSubFolder;
bool g_appDataPinned = false;
std::wstring g_pinnedAppData;
std::atomic<unsigned> g_clearings{0};

// The narrow text both creates the folder and is handed out, so the two always name the
// same folder, also for a profile folder with letters beyond 7 bits.
int CreateAndReport(const std::wstring& folder, char* buffer, size_t size)
{
    std::string narrow = pimos::NarrowPath(folder);
    pimos::CreateFolderNarrow(narrow);
    if (size == 0)
        return 0;
    if (narrow.size() >= size) {
        buffer[0] = '\0';
        return 0;
    }
    memcpy(buffer, narrow.c_str(), narrow.size() + 1);
    return 1;
}

std::wstring DataFolder() { return GetAppDataFolder() + L"\\Veltora"; }

std::wstring TemplateFolder(int isClient) { return DataFolder() + (isClient ? L"\\client" : L"\\server"); }

} // namespace

std::wstring GetAppDataFolder() { return g_appDataPinned ? g_pinnedAppData : pimos::ShellAppDataFolder(); }

void PinAppDataFolder(const std::wstring& folder)
{
    g_pinnedAppData = folder;
    g_appDataPinned = true;
}

void UnpinAppDataFolder()
{
    g_appDataPinned = false;
    g_pinnedAppData.clear();
}

int GetDataFolder(char* buffer, size_t size) { return CreateAndReport(DataFolder(), buffer, size); }

int GetTemplatePath(int isClient, char* buffer)
{
    return CreateAndReport(TemplateFolder(isClient), buffer, kNarrowPathBuffer);
}

int GetTemplatePathWide(int isClient, wchar_t* buffer, size_t chars)
{
    const std::wstring folder = TemplateFolder(isClient);
    pimos::CreateFolder(DataFolder());
    pimos::CreateFolder(folder);
    if (!buffer || chars == 0)
        return 0;
    if (folder.size() >= chars) {
        buffer[0] = L'\0';
        return 0;
    }
    std::wmemcpy(buffer, folder.c_str(), folder.size() + 1);
    return 1;
}

int InitPimLink()
{
    pimos::JoinComApartment();
    char path[kNarrowPathBuffer];
    GetDataFolder(path, sizeof path);
    GetTemplatePath(1, path);
    GetTemplatePath(0, path);
    return 1;
}

int UninitPimLink() { return 1; }

std::wstring GetSaveFilePrefix()
{
    // with no device sub-folder this ends in two backslashes and names the template folder
    std::wstring folder = TemplateFolder(g_isClient) + L"\\" + g_deviceSubFolder + L"\\";
    pimos::CreateFolderNarrow(pimos::NarrowPath(folder));
    pimos::CreateFolder(folder);
    return folder;
}

int ClearSyncHistroy()
{
    std::wstring folder = DataFolder();
    pimos::CreateFolderNarrow(pimos::NarrowPath(folder));
    const int cleared = ClearFolderExceptConfig(folder);
    // counted once the files are gone: notes read again after this find what the clearing left
    g_clearings.fetch_add(1);
    return cleared;
}

unsigned SyncHistoryClearings() { return g_clearings.load(); }

int ClearFolderExceptConfig(const std::wstring& folder)
{
    std::vector<pimos::FolderEntry> entries;
    switch (pimos::ListFolder(folder, entries)) {
    case files::Listing::Listed:
        break;
    case files::Listing::Gone:
        return 1; // a folder not there holds no history
    default:
        return 0; // what it holds could not be seen, so its history may be left
    }
    int cleared = 1;
    for (const pimos::FolderEntry& entry : entries) {
        std::wstring path = folder + L"\\" + entry.name;
        if (entry.isFolder) {
            if (!ClearFolderExceptConfig(path))
                cleared = 0;
        } else if (entry.name.find(L".config") == std::wstring::npos) {
            // a file still there (a store's snapshot held open by a running session) keeps the
            // history it belongs to
            pimos::DeleteFileAt(path);
            if (pimos::PathExists(path))
                cleared = 0;
        }
    }
    // fails while something is left in it: a kept .config file, or a file told above
    pimos::RemoveFolder(folder);
    return cleared;
}

int SetIsClient(int value) { return g_isClient = value; }

int GetIsClient() { return g_isClient; }

void SetDeviceSubFolder(const std::wstring& folder) { g_deviceSubFolder = folder; }

std::wstring GetDeviceSubFolder() { return g_deviceSubFolder; }
