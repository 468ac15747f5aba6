#pragma once
// The registry wrapper through which start-up, the frame, the modem discovery and the shell
// folder read and write their values. Users open the key themselves (Open, or RegOpenKeyExW of m_hKey with the path),
// and close it when done; the destructor closes a key that is still open. Every operation keeps
// the result, type and size of its registry call and returns 1 on success, 0 on failure.

#include <windows.h>

#include <string>
#include <vector>

class CRegistryEx {
public:
    virtual ~CRegistryEx();

    // Opens a key under HKEY_LOCAL_MACHINE (the access the caller asks) and resets the three
    // last values; 1 on success.
    int Open(const std::wstring& path, REGSAM access);
    // Creates (or opens) a key under HKEY_LOCAL_MACHINE. Keys are made non-volatile: a key made
    // volatile here would take every value written into it later with it at the next restart.
    int Create(const std::wstring& path, REGSAM access);
    void Close();

    int WriteString(const wchar_t* text, const wchar_t* valueName);
    // At most `bufferBytes` bytes of the value, copied to `destination`.
    int ReadValue(DWORD bufferBytes, void* destination, const wchar_t* valueName);
    int ReadDword(const wchar_t* valueName, DWORD* destination);
    // At most `bytes` (up to 256) bytes of a value of any type; a larger value copies nothing.
    int ReadBinary(const wchar_t* valueName, void* destination, DWORD bytes);
    // Returns the registry's status and records nothing.
    LONG WriteDword(const wchar_t* valueName, DWORD value);
    // A string value of at most 200 bytes.
    int ReadString(std::wstring& text, const wchar_t* valueName);
    // The names of the sub-keys of a sub-key of the open key, in index order.
    int EnumSubKeys(const wchar_t* subKey, std::vector<std::wstring>& names);
    // The path (under HKEY_LOCAL_MACHINE) of the first key, depth first from `subKey` itself,
    // whose string value `valueName` equals `expected` ignoring case; empty when none does.
    std::wstring FindKeyWithValue(const std::wstring& subKey, const wchar_t* valueName, const wchar_t* expected);

    LONG m_lResult = ERROR_SUCCESS;
    DWORD m_dwType = 0;
    DWORD m_dwSize = 0;
    HKEY m_hKey = HKEY_LOCAL_MACHINE;
    std::wstring m_strKeyPath;

private:
    void Reset();
};
