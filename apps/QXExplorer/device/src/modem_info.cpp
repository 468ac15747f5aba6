/*
 * Looks up modems in the registry by turning an index into a class key and taking port numbers
 * from text values. A lookup by name tries the indexes in order, then asks for the port of the one
 * found. Missing values travel as empty text and end as port 0 or index -1.
 */
#include "device/modem_info.h"

#include "device/registry_ex.h"

#include <windows.h>

#include <cwchar>

namespace {

std::wstring FourDigits(int index)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%04d", index);
    return text;
}

// The number after the first three characters ("COM12" gives 12); 0 when there is none.
int PortNumber(const std::wstring& text)
{
    return text.size() > 3 ? int(std::wcstol(text.c_str() + 3, nullptr, 10)) : 0;
}

} // namespace

std::wstring CModemInfo::GetModemKey(int index)
{
    // every Windows this runs on is of the NT platform (the 9x platform kept its modems under
    // "SYSTEM\CurrentControlSet\Services\Class\Modem\")
    return L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\" + FourDigits(index);
}

std::wstring CModemInfo::ReadString(const std::wstring& keyPath, const wchar_t* valueName)
{
    CRegistryEx registry;
    std::wstring text;
    // Only REG_SZ counts here; an expandable string is dropped even though the registry read
    // succeeded.
    if (registry.Open(keyPath, KEY_READ) && registry.ReadString(text, valueName) && registry.m_dwType == REG_SZ)
        return text;
    return L"";
}

std::wstring CModemInfo::GetModel(int index) { return ReadString(GetModemKey(index), L"Model"); }

int CModemInfo::IsOnBoardModem(int index)
{
    const std::wstring id = ReadString(GetModemKey(index), L"MatchingDeviceId");
    return !id.empty() && (id.find(L"hdaudio") != std::wstring::npos || id.find(L"pci") != std::wstring::npos);
}

int CModemInfo::GetComPort(int index)
{
    if (index < 0 || index > 9)
        return 0;
    const std::wstring attached = ReadString(GetModemKey(index), L"AttachedTo");
    if (!attached.empty())
        return PortNumber(attached);
    // Without an AttachedTo value, the tree below Enum is searched for the key whose Driver names
    // this modem, "Modem\0003" for index 3.
    CRegistryEx registry;
    const std::wstring key = registry.FindKeyWithValue(L"Enum", L"Driver", (L"Modem\\" + FourDigits(index)).c_str());
    if (key.empty())
        return 0;
    return PortNumber(ReadString(key, L"PORTNAME"));
}

int CModemInfo::FindModem(const std::wstring& name)
{
    if (name.empty())
        return -1;
    // A matching model without a port is passed over, so a later modem of the same model can still
    // be found.
    for (int index = 0; index <= 9; ++index)
        if (_wcsicmp(GetModel(index).c_str(), name.c_str()) == 0 && GetComPort(index) > 0)
            return index;
    return -1;
}

// An unknown name gives index -1, which GetComPort's range check turns into 0.
int CModemInfo::GetComPortByName(const std::wstring& name) { return GetComPort(FindModem(name)); }
