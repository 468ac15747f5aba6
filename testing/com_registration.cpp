#include "testing/com_registration.h"

#include "testing/process_start.h"

#include <objbase.h>

#include <cstdio>
#include <thread>

namespace testing_support {

DWORD Regsvr32(const std::wstring& arguments)
{
    const std::wstring command = L"regsvr32.exe /s " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!StartProcess(nullptr, command, false, startup, process))
        return DWORD(-1);
    // a deadline only a fault reaches
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    DWORD code = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &code);
    if (!ended) {
        TerminateProcess(process.hProcess, code);
        WaitForSingleObject(process.hProcess, 60000);
        std::fprintf(stderr, "Regsvr32: %ls did not end within 60 s and was ended\n", command.c_str());
    } else if (code != 0) {
        std::fprintf(stderr, "Regsvr32: %ls ended with exit code 0x%lx\n", command.c_str(),
                     static_cast<unsigned long>(code));
    }
    std::fflush(stderr);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

std::wstring ClassesRootValue(const std::wstring& key, const wchar_t* name)
{
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"<none>";
    return value;
}

bool ClassesRootKeyExists(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

void InSingleThreadedApartment(const std::function<void()>& body)
{
    std::thread([&body] {
        HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        body();
        if (SUCCEEDED(hr))
            CoUninitialize();
    }).join();
}

} // namespace testing_support
