#include "qx_startup.h"

#include "btcoreapi/app_debug.h"
#include "file_names.h"
#include "qx_texts.h"
#include "registered_messages.h"

#include <cstdio>
#include <cwchar>

const wchar_t kMakerKey[] = L"Software\\veltora";
const wchar_t kProductKey[] = L"SOFTWARE\\Veltora\\QXE";
const wchar_t kInstanceMutexName[] = L"QUAXON-6C1C8165-8441-49ad-807F-914363865209";

namespace {

UiLanguageQuery g_uiLanguage = nullptr;
HMODULE g_textModule = nullptr;

bool LoadResourceText(UINT id, CString& text)
{
    const wchar_t* resource = nullptr;
    const int length = g_textModule ? LoadStringW(g_textModule, id, reinterpret_cast<LPWSTR>(&resource), 0) : 0;
    if (length <= 0 || !resource)
        return false;
    text = CString(resource, length);
    return true;
}
wchar_t g_languageLibrary[50] = {};

const LanguageRow kLanguages[] = {
    {1025, L"QXExplorerARA.dll", L"ARA"}, {1026, L"QXExplorerBG.dll", L"BG"},   {1028, L"QXExplorerCHT.dll", L"CHT"},
    {3076, L"QXExplorerCHT.dll", L"CHT"}, {1029, L"QXExplorerCZE.dll", L"CZE"}, {1030, L"QXExplorerDEN.dll", L"DEN"},
    {1031, L"QXExplorerDEU.dll", L"GER"}, {1032, L"QXExplorerGRE.dll", L"GRE"}, {1034, L"QXExplorerESN.dll", L"SPA"},
    {3082, L"QXExplorerESN.dll", L"SPA"}, {1035, L"QXExplorerFIN.dll", L"FIN"}, {1036, L"QXExplorerFRA.dll", L"FRA"},
    {1037, L"QXExplorerHEB.dll", L"HEB"}, {1038, L"QXExplorerHUN.dll", L"HUN"}, {1040, L"QXExplorerITA.dll", L"ITA"},
    {1041, L"QXExplorerJPN.dll", L"JPN"}, {1042, L"QXExplorerKOR.dll", L"KOR"}, {1043, L"QXExplorerNL.dll", L"HOL"},
    {1044, L"QXExplorerNOR.dll", L"NOR"}, {1045, L"QXExplorerPOL.dll", L"POL"}, {1046, L"QXExplorerPB.dll", L"BPO"},
    {1048, L"QXExplorerROU.dll", L"ROM"}, {1049, L"QXExplorerRUS.dll", L"RUS"}, {1050, L"QXExplorerCRO.dll", L"CRO"},
    {1051, L"QXExplorerSK.dll", L"SK"},   {1053, L"QXExplorerSWE.dll", L"SWE"}, {1055, L"QXExplorerTUR.dll", L"TUR"},
    {1060, L"QXExplorerSL.dll", L"SL"},   {1061, L"QXExplorerET.dll", L"ET"},   {1062, L"QXExplorerLV.dll", L"LV"},
    {1063, L"QXExplorerLT.dll", L"LT"},   {2052, L"QXExplorerCHS.dll", L"CHS"}, {2070, L"QXExplorerPU.dll", L"EPO"},
};

// Creates or opens a key of HKLM, never volatile: the values must outlive a restart.
HKEY CreateKey(const wchar_t* path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE | KEY_QUERY_VALUE | view,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

void WriteMakerValue(const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    for (REGSAM view : {REGSAM(0), REGSAM(KEY_WOW64_32KEY)}) {
        if (HKEY key = CreateKey(kMakerKey, view)) {
            RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size);
            RegCloseKey(key);
        }
    }
}

BOOL CALLBACK FindMainWindow(HWND window, LPARAM found)
{
    DWORD_PTR reply = 0;
    if (SendMessageTimeoutW(window, QXWM_APP_IS_APP_STARTED, 0, 0, SMTO_BLOCK | SMTO_ABORTIFHUNG, 200, &reply) &&
        reply == QXWM_APP_IS_APP_STARTED) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

} // namespace

void WriteQxePath(const std::wstring& modulePath)
{
    const std::wstring path = modulePath.substr(0, 400);
    WriteMakerValue(L"qxe_path", REG_SZ, path.c_str(), DWORD((path.size() + 1) * sizeof(wchar_t)));
}

void WriteQxeReady(DWORD value) { WriteMakerValue(L"qxe_ready", REG_DWORD, &value, sizeof value); }

void SetUiLanguageQuery(UiLanguageQuery query) { g_uiLanguage = query; }

LANGID UserUiLanguage() { return g_uiLanguage ? g_uiLanguage() : GetUserDefaultUILanguage(); }

const LanguageRow* FindLanguageRow(LANGID id)
{
    for (const LanguageRow& row : kLanguages)
        if (row.id == id)
            return &row;
    return nullptr;
}

int WriteLangInfoToRegByLocal()
{
    const LANGID id = UserUiLanguage();
    const LanguageRow* row = FindLanguageRow(id);
    const std::wstring library = row ? row->library : L"";
    const std::wstring help =
        row ? std::wstring(L"lumeway user guide_") + row->helpSuffix + L".chm" : std::wstring(L"lumeway user guide.chm");
    AppDebugTrace(L" WriteLangInfoToRegByLocal --name(%ls),langid(%d)\n", library.c_str(), int(id));
    HKEY key = CreateKey(kProductKey);
    if (!key)
        return 0;
    int written = 0;
    if (RegSetValueExW(key, L"Language", 0, REG_SZ, reinterpret_cast<const BYTE*>(library.c_str()),
                       DWORD((library.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS &&
        RegSetValueExW(key, L"HelpFile", 0, REG_SZ, reinterpret_cast<const BYTE*>(help.c_str()),
                       DWORD((help.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS)
        written = 1;
    RegCloseKey(key);
    return written;
}

std::wstring ChooseLanguageLibraryName()
{
    g_languageLibrary[0] = 0;
    if (ReadProductDword(L"DisableLangFromLocal") == 0)
        WriteLangInfoToRegByLocal();
    return ReadProductText(L"Language");
}

std::wstring ReadProductText(const wchar_t* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return std::wstring();
    // 50 bytes as stored; only what was read counts, and it is terminated here.
    wchar_t buffer[26] = {};
    DWORD size = 50, type = 0;
    std::wstring text;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
        type == REG_SZ)
        text.assign(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
    RegCloseKey(key);
    return text;
}

DWORD ReadProductDword(const wchar_t* valueName)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kProductKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0, size = sizeof value, type = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = 0;
    RegCloseKey(key);
    return value;
}

std::wstring ProgramFolder()
{
    wchar_t path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring module(path, length);
    const size_t slash = module.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : module.substr(0, slash);
}

HMODULE LoadProgramResourceLibrary(const std::wstring& programFolder, const std::wstring& name)
{
    if (name.empty() || !names::IsPlainFileName(name))
        return nullptr;
    const std::wstring path = programFolder + L"\\" + name;
    return LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
}

HMODULE LoadLanguageLibrary(const std::wstring& programFolder, const std::wstring& name)
{
    g_languageLibrary[0] = 0;
    HMODULE module = LoadProgramResourceLibrary(programFolder, name);
    if (module)
        wcsncpy(g_languageLibrary, name.c_str(), 49);
    return module;
}

int IsRightToLeftLanguage()
{
    return wcscmp(g_languageLibrary, L"QXExplorerARA.dll") == 0 || wcscmp(g_languageLibrary, L"QXExplorerHEB.dll") == 0;
}

void UseResourceTexts(HMODULE module)
{
    g_textModule = module;
    SetTextLoader(module ? &LoadResourceText : nullptr);
}

bool CInstanceMutex::Acquire(const wchar_t* name)
{
    Close();
    SetLastError(0);
    m_handle = CreateMutexW(nullptr, FALSE, name);
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS || (!m_handle && error == ERROR_ACCESS_DENIED)) {
        Close();
        return false;
    }
    if (!m_handle)
        m_handle = INVALID_HANDLE_VALUE;
    return true;
}

void CInstanceMutex::Close()
{
    if (m_handle && m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
}

HWND FindRunningInstance()
{
    HWND found = nullptr;
    EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&found));
    return found;
}

bool ActivateRunningInstance()
{
    HWND window = FindRunningInstance();
    if (!window)
        return false;
    SetForegroundWindow(window);
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    return true;
}
