#pragma once
// Modems and their COM ports as the registry lists them, for the fax settings. Modems are
// addressed by an index from 0 to 9.

#include <string>
#include <vector>

class CModemInfo {
public:
    virtual ~CModemInfo() = default;

    std::wstring GetModemKey(int index);
    // A string value under HKEY_LOCAL_MACHINE, or empty.
    std::wstring ReadString(const std::wstring& keyPath, const wchar_t* valueName);
    std::wstring GetModel(int index);
    int IsOnBoardModem(int index);
    int GetComPort(int index);
    int FindModem(const std::wstring& name);
    int GetComPortByName(const std::wstring& name);

private:
    std::vector<std::wstring> m_strings;
    std::wstring m_string;
};
