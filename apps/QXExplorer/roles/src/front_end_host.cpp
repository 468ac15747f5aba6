#include "roles/front_end_host.h"

#include "roles/profile_servers.h"
#include "seams/prompt.h"

#ifdef _WIN32
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#endif

namespace qxroles {
namespace fs = std::filesystem;
namespace {

#ifdef _WIN32
std::wstring DialogFilter(const std::wstring& filter)
{
    std::wstring pieces = filter;
    for (wchar_t& c : pieces)
        if (c == L'|')
            c = L'\0';
    pieces.push_back(L'\0');
    return pieces;
}
#endif

class SystemHost : public FrontEndHost {
public:
    bool ChooseFile(OwnerWindow owner, const FileChoice& choice, std::wstring& path) override
    {
        seams::PromptRequest request;
        request.kind = seams::PromptKind::FileDialog;
        request.caption = choice.title;
        seams::PromptAnswer answer;
        if (seams::ScriptedPrompt(request, answer)) {
            path = answer.path;
            return !path.empty() && (answer.result == 1 || answer.result == 0);
        }
#ifdef _WIN32
        const std::wstring filter = DialogFilter(choice.filter);
        wchar_t file[MAX_PATH] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.hwndOwner = static_cast<HWND>(seams::PromptOwner(reinterpret_cast<void*>(owner)));
        ofn.lpstrFilter = filter.c_str();
        ofn.nFilterIndex = 1;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrTitle = choice.title.empty() ? nullptr : choice.title.c_str();
        ofn.lpstrDefExt = choice.extension.empty() ? nullptr : choice.extension.c_str();
        ofn.lpstrInitialDir = choice.folder.empty() ? nullptr : choice.folder.c_str();
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
        // the dialog's loop runs the program's messages: a tear-down waits until it is left, and
        // one that ended it meanwhile leaves nothing chosen
        const seams::ModalScope open;
        if (!GetOpenFileNameW(&ofn) || open.Ended())
            return false;
        path = file;
        return true;
#else
        (void)owner;
        return false;
#endif
    }

    int ShowBox(OwnerWindow owner, const std::wstring& text, const std::wstring& caption, unsigned style) override
    {
#ifdef _WIN32
        return seams::PromptMessageBox(reinterpret_cast<void*>(owner), text.c_str(), caption.c_str(), style);
#else
        (void)owner;
        seams::PromptRequest request;
        request.text = text;
        request.caption = caption;
        request.style = style;
        seams::PromptAnswer answer;
        seams::ScriptedPrompt(request, answer);
        return int(answer.result);
#endif
    }

    fs::path ProgramFolder() override
    {
#ifdef _WIN32
        wchar_t exe[MAX_PATH] = {};
        const DWORD size = GetModuleFileNameW(nullptr, exe, MAX_PATH);
        return fs::path(std::wstring(exe, size < MAX_PATH ? size : 0)).parent_path();
#else
        std::error_code error;
        return fs::read_symlink("/proc/self/exe", error).parent_path();
#endif
    }

    fs::path TempFolder() override
    {
#ifdef _WIN32
        wchar_t shortForm[MAX_PATH] = {}, longForm[MAX_PATH] = {};
        const DWORD n = GetTempPathW(MAX_PATH, shortForm);
        if (!n || n >= MAX_PATH)
            return {};
        const DWORD m = GetLongPathNameW(shortForm, longForm, MAX_PATH);
        return fs::path(m && m < MAX_PATH ? longForm : shortForm);
#else
        std::error_code error;
        return fs::temp_directory_path(error);
#endif
    }

    bool ShellPrint(OwnerWindow owner, const fs::path& file) override
    {
#ifdef _WIN32
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(reinterpret_cast<HWND>(owner), L"print", file.c_str(), nullptr, nullptr, SW_HIDE));
        return result > 32;
#else
        (void)owner;
        (void)file;
        return false;
#endif
    }

    std::wstring PrintPasswordSetting() override
    {
#ifdef _WIN32
        wchar_t value[16] = {};
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Veltora\\QXE", L"BppPassword", RRF_RT_REG_SZ, nullptr, value,
                         &size) != ERROR_SUCCESS)
            return {};
        return value;
#else
        return {};
#endif
    }

    OwnerWindow RegisteredClientWindow() override
    {
        LaterRoles* roles = Roles();
        return roles ? roles->GetRegisteredClientWindow() : 0;
    }
};

SystemHost systemFrontHost;
FrontEndHost* installedHost = nullptr;

} // namespace

FrontEndHost& FrontHost() { return installedHost ? *installedHost : systemFrontHost; }
void SetFrontEndHost(FrontEndHost* host) { installedHost = host; }

std::wstring FrontText(uint32_t id, const wchar_t* fallback)
{
    ProfileServerSettings* settings = ServerSettings();
    std::wstring text = settings ? settings->LoadText(id) : std::wstring();
    return text.empty() ? std::wstring(fallback) : text;
}

Stream OpenStream(const fs::path& path, const char* mode)
{
#ifdef _WIN32
    const std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    return Stream(_wfopen(path.c_str(), wideMode.c_str()));
#else
    return Stream(std::fopen(path.c_str(), mode));
#endif
}

long long MeasureStream(std::FILE* file)
{
    if (!file || std::fseek(file, 0, SEEK_END) != 0)
        return -1;
    const long size = std::ftell(file);
    std::rewind(file);
    return size;
}

} // namespace qxroles
