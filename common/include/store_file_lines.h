#pragma once
// The line format the data stand-ins (Outlook, the address book, the mail store) read their
// store files in: values escaped as \\ \n \r \0, fault directives naming an HRESULT by name
// or in hexadecimal, the file named by an environment variable.

#include <windows.h>

#include <cwchar>
#include <string>

namespace storefile {

inline std::wstring Unescape(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size()) {
            const wchar_t next = text[++i];
            out += next == L'n' ? L'\n' : next == L'r' ? L'\r' : next == L'0' ? L'\0' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

inline std::wstring Escape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\\')
            out += L"\\\\";
        else if (c == L'\n')
            out += L"\\n";
        else if (c == L'\r')
            out += L"\\r";
        else if (c == L'\0')
            out += L"\\0";
        else
            out += c;
    }
    return out;
}

inline bool ParseHresult(const std::wstring& text, HRESULT& code)
{
    static const struct {
        const wchar_t* name;
        HRESULT code;
    } kNames[] = {
        {L"S_OK", S_OK},           {L"S_FALSE", S_FALSE},       {L"E_ABORT", E_ABORT},
        {L"E_FAIL", E_FAIL},       {L"E_INVALIDARG", E_INVALIDARG}, {L"E_NOTIMPL", E_NOTIMPL},
        {L"E_NOINTERFACE", E_NOINTERFACE}, {L"E_OUTOFMEMORY", E_OUTOFMEMORY}, {L"E_POINTER", E_POINTER},
    };
    for (const auto& n : kNames) {
        if (text == n.name) {
            code = n.code;
            return true;
        }
    }
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(text.c_str(), &end, 16);
    if (text.empty() || *end)
        return false;
    code = HRESULT(value);
    return true;
}

inline std::wstring EnvironmentValue(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(name, value, DWORD(sizeof value / sizeof value[0]));
    return n && n < sizeof value / sizeof value[0] ? std::wstring(value, n) : std::wstring();
}

} // namespace storefile
