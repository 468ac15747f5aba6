// The system's way to remove a profile instance's device node: the device-installation
// interface, or the stack's installer beside this library.

#include "btcoreapi/bt_pmgr.h"

#include "btcoreapi/app_debug.h"

#ifdef _WIN32

#include <windows.h>

#include <setupapi.h>
#include <shellapi.h>

namespace {

std::wstring InstallationFolder()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&InstallationFolder), &self);
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(self, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return std::wstring();
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

class SystemDeviceNodes : public PmgrDeviceNodes {
public:
    Removal RemoveNode(const std::wstring& instanceId, uint32_t& error) override
    {
        HDEVINFO list = SetupDiCreateDeviceInfoList(nullptr, nullptr);
        if (list == INVALID_HANDLE_VALUE)
            return Removal::NoList;
        Removal result = Removal::NotFound;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (SetupDiOpenDeviceInfoW(list, instanceId.c_str(), nullptr, 0, nullptr) &&
            SetupDiEnumDeviceInfo(list, 0, &device)) {
            SP_REMOVEDEVICE_PARAMS remove{};
            remove.ClassInstallHeader.cbSize = sizeof remove.ClassInstallHeader;
            remove.ClassInstallHeader.InstallFunction = DIF_REMOVE;
            remove.Scope = DI_REMOVEDEVICE_GLOBAL;
            remove.HwProfile = 0;
            if (SetupDiSetClassInstallParamsW(list, &device, &remove.ClassInstallHeader, sizeof remove) &&
                SetupDiCallClassInstaller(DIF_REMOVE, list, &device)) {
                result = Removal::Removed;
            } else {
                error = GetLastError();
                result = Removal::Failed;
            }
        }
        SetupDiDestroyDeviceInfoList(list);
        return result;
    }

    // Only the installer beside this library (or in its Drivers folder) is started: never
    // one found on the search path or in the current folder.
    bool StartInstaller(const std::wstring& parameters, bool asAdministrator, uint32_t& error) override
    {
        const std::wstring folder = InstallationFolder();
        if (folder.empty()) {
            error = ERROR_PATH_NOT_FOUND;
            return false;
        }
        for (const wchar_t* relative : {L"btkwinstall.exe", L"Drivers\\btkwinstall.exe"}) {
            const std::wstring file = folder + relative;
            SHELLEXECUTEINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = SEE_MASK_FLAG_NO_UI;
            info.lpVerb = asAdministrator ? L"runas" : L"open";
            info.lpFile = file.c_str();
            info.lpParameters = parameters.c_str();
            info.nShow = SW_SHOWMAXIMIZED;
            if (ShellExecuteExW(&info))
                return true;
            error = GetLastError();
        }
        return false;
    }

    bool IsAdmin() override
    {
        HANDLE token = nullptr;
        if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
            return false;
        alignas(8) uint8_t buffer[1024];
        DWORD size = 0;
        bool admin = false;
        SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
        PSID administrators = nullptr;
        if (GetTokenInformation(token, TokenGroups, buffer, sizeof buffer, &size) &&
            AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                     &administrators)) {
            const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer);
            for (DWORD i = 0; i < groups->GroupCount && !admin; ++i)
                admin = EqualSid(groups->Groups[i].Sid, administrators) != FALSE;
            FreeSid(administrators);
        }
        CloseHandle(token);
        if (admin)
            AppDebugTraceAltA("IsAdmin: Current account is in admin group!\n");
        return admin;
    }
};

} // namespace

#else

namespace {
// The host has no device nodes and no installer.
class SystemDeviceNodes : public PmgrDeviceNodes {
public:
    Removal RemoveNode(const std::wstring&, uint32_t&) override { return Removal::NoList; }
    bool StartInstaller(const std::wstring&, bool, uint32_t& error) override
    {
        error = 0;
        return false;
    }
    bool IsAdmin() override { return false; }
};
} // namespace

#endif

namespace {
PmgrDeviceNodes* g_testNodes = nullptr;
} // namespace

PmgrDeviceNodes& SystemPmgrDeviceNodes()
{
    static SystemDeviceNodes system;
    return system;
}

PmgrDeviceNodes& CurrentPmgrDeviceNodes() { return g_testNodes ? *g_testNodes : SystemPmgrDeviceNodes(); }

void SetPmgrDeviceNodes(PmgrDeviceNodes* nodes) { g_testNodes = nodes; }
