/*
 * Wraps one registry key handle, which starts as HKEY_LOCAL_MACHINE and returns there on closing,
 * so paths and reads without an opened key work from that root. Opening or creating a key first
 * releases the one held. Reads go through local buffers and reach the caller only on success,
 * while the status, type and size stay in public members for closer inspection. The search by
 * value is separate: it opens keys of its own and leaves the held one alone.
 */
#include "device/registry_ex.h"

#include <cwctype>

namespace {

constexpr DWORD kMaxStringBytes = 200;
constexpr DWORD kMaxKeyNameUnits = 200;

bool SameTextIgnoringCase(const std::wstring& a, const wchar_t* b)
{
    return _wcsicmp(a.c_str(), b) == 0;
}

// A REG_SZ value of at most kMaxStringBytes bytes, terminated whatever the registry holds.
LONG QueryString(HKEY key, const wchar_t* valueName, std::wstring& text, DWORD& type, DWORD& size)
{
    // 200 bytes are 100 units, and the extra zeroed one ends a value stored without a terminator.
    wchar_t buffer[kMaxStringBytes / sizeof(wchar_t) + 1] = {};
    size = kMaxStringBytes;
    const LONG result = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    // The size counts bytes: "COM3" with its terminator is 10 bytes, so 5 units are searched and 4
    // copied. A longer value fails with ERROR_MORE_DATA and leaves the text as it was.
    if (result == ERROR_SUCCESS)
        text.assign(buffer, wcsnlen(buffer, size / sizeof(wchar_t)));
    return result;
}

} // namespace

CRegistryEx::~CRegistryEx() { Close(); }

void CRegistryEx::Reset()
{
    m_lResult = ERROR_SUCCESS;
    m_dwType = 0;
    m_dwSize = 0;
}

int CRegistryEx::Open(const std::wstring& path, REGSAM access)
{
    // After a failed open the handle is the root again, not the previous key, so callers must
    // check the result before reading.
    Close();
    Reset();
    HKEY key = nullptr;
    m_lResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, access, &key);
    if (m_lResult != ERROR_SUCCESS)
        return 0;
    m_hKey = key;
    m_strKeyPath = path;
    return 1;
}

int CRegistryEx::Create(const std::wstring& path, REGSAM access)
{
    Close();
    Reset();
    HKEY key = nullptr;
    m_lResult = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                &key, nullptr);
    if (m_lResult != ERROR_SUCCESS)
        return 0;
    m_hKey = key;
    return 1;
}

void CRegistryEx::Close()
{
    // The predefined root is not ours to close, and resetting to it makes a repeated Close
    // harmless.
    if (m_hKey && m_hKey != HKEY_LOCAL_MACHINE)
        RegCloseKey(m_hKey);
    m_hKey = HKEY_LOCAL_MACHINE;
}

int CRegistryEx::WriteString(const wchar_t* text, const wchar_t* valueName)
{
    const DWORD units = DWORD(wcslen(text));
    m_lResult = RegSetValueExW(m_hKey, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                               (units + 1) * sizeof(wchar_t));
    m_dwType = REG_SZ;
    m_dwSize = units + 1;
    return m_lResult == ERROR_SUCCESS;
}

int CRegistryEx::ReadValue(DWORD bufferBytes, void* destination, const wchar_t* valueName)
{
    // At least one byte, so the query gets a real buffer; with a null one it would report the size
    // and succeed without any data.
    std::vector<BYTE> local(bufferBytes ? bufferBytes : 1, 0);
    m_dwSize = bufferBytes;
    m_lResult = RegQueryValueExW(m_hKey, valueName, nullptr, &m_dwType, local.data(), &m_dwSize);
    if (m_lResult != ERROR_SUCCESS)
        return 0;
    memcpy(destination, local.data(), m_dwSize);
    return 1;
}

int CRegistryEx::ReadDword(const wchar_t* valueName, DWORD* destination)
{
    DWORD value = 0;
    m_dwSize = sizeof value;
    m_lResult = RegQueryValueExW(m_hKey, valueName, nullptr, &m_dwType, reinterpret_cast<BYTE*>(&value), &m_dwSize);
    if (m_lResult != ERROR_SUCCESS)
        return 0;
    *destination = value;
    return 1;
}

int CRegistryEx::ReadBinary(const wchar_t* valueName, void* destination, DWORD bytes)
{
    constexpr DWORD kMaxBinaryBytes = 256;
    // A limit above 256 is cut to 256, so a value of 300 bytes fails even if the caller has room
    // for it.
    return ReadValue(bytes < kMaxBinaryBytes ? bytes : kMaxBinaryBytes, destination, valueName);
}

LONG CRegistryEx::WriteDword(const wchar_t* valueName, DWORD value)
{
    return RegSetValueExW(m_hKey, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

int CRegistryEx::ReadString(std::wstring& text, const wchar_t* valueName)
{
    m_lResult = QueryString(m_hKey, valueName, text, m_dwType, m_dwSize);
    return m_lResult == ERROR_SUCCESS;
}

int CRegistryEx::EnumSubKeys(const wchar_t* subKey, std::vector<std::wstring>& names)
{
    HKEY key = nullptr;
    m_lResult = RegOpenKeyExW(m_hKey, subKey, 0, KEY_READ, &key);
    if (m_lResult != ERROR_SUCCESS)
        return 0;
    // Cleared only once the key is open; an error during the enumeration returns 0 but keeps the
    // names read so far.
    names.clear();
    for (DWORD index = 0;; ++index) {
        wchar_t name[kMaxKeyNameUnits + 1] = {};
        // Set anew each round, because the call replaces it with the length of the name it
        // returned.
        DWORD units = kMaxKeyNameUnits + 1;
        m_lResult = RegEnumKeyExW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr);
        if (m_lResult == ERROR_NO_MORE_ITEMS) {
            m_lResult = ERROR_SUCCESS;
            break;
        }
        if (m_lResult != ERROR_SUCCESS)
            break;
        names.push_back(name);
    }
    RegCloseKey(key);
    return m_lResult == ERROR_SUCCESS;
}

std::wstring CRegistryEx::FindKeyWithValue(const std::wstring& subKey, const wchar_t* valueName, const wchar_t* expected)
{
    // The walk only reads, so each key is opened for reading: an ordinary user may read the
    // keys below HKEY_LOCAL_MACHINE but not change them.
    HKEY key = nullptr;
    m_lResult = RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), 0, KEY_READ, &key);
    if (m_lResult != ERROR_SUCCESS)
        return L"";
    std::wstring value;
    DWORD type = 0, size = 0;
    // The key itself is tested before its children, so the match nearest the top of a branch wins.
    if (QueryString(key, valueName, value, type, size) == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ) &&
        SameTextIgnoringCase(value, expected)) {
        RegCloseKey(key);
        return subKey;
    }
    std::vector<std::wstring> children;
    for (DWORD index = 0;; ++index) {
        // Key names have at most 255 characters, so this holds any of them with the terminator.
        wchar_t name[256] = {};
        DWORD units = 256;
        if (RegEnumKeyExW(key, index, name, &units, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        children.push_back(name);
    }
    // Closed before descending, so the recursion holds one key open at a time however deep the
    // tree is.
    RegCloseKey(key);
    for (const auto& child : children) {
        // A child that cannot be opened comes back empty like one without a match, and the search
        // goes on with its next sibling.
        std::wstring found = FindKeyWithValue(subKey + L"\\" + child, valueName, expected);
        if (!found.empty())
            return found;
    }
    return L"";
}
