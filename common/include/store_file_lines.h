#pragma once
// The line format the data stand-ins (Outlook, the address book, the mail store) read their
// store files in: values escaped as \\ \n \r \0, fault directives naming an HRESULT by name
// or in hexadecimal, the file named by an environment variable; and what the stand-ins share
// around it: the one state their living objects hold, the lines of a store file, the call log.

#include "whole_file.h"

#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <memory>
#include <mutex>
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

// A directive line read as a word, up to three arguments and a number
// ("fault Member E_FAIL at 2"); fields: how many of them were read.
struct Directive {
    std::wstring word, arg1, arg2, arg3;
    unsigned at = 0;
    int fields = 0;
};

inline Directive ReadDirective(const std::wstring& line)
{
    wchar_t word[32] = {}, arg1[MAX_PATH] = {}, arg2[64] = {}, arg3[16] = {};
    Directive read;
    read.fields = swscanf(line.c_str(), L"%31ls %259ls %63ls %15ls %u", word, arg1, arg2, arg3, &read.at);
    read.word = word;
    read.arg1 = arg1;
    read.arg2 = arg2;
    read.arg3 = arg3;
    return read;
}

// "fault MEMBER HRESULT|null [at N]": the member's call fails with HRESULT (or answers no
// object), at every call or only at its N-th.
struct FaultRule {
    std::wstring member;
    HRESULT code = S_OK;
    bool answersNull = false;
    unsigned at = 0; // 0: every call
};

// What a member call is to do before it runs.
struct FaultCheck {
    HRESULT code = S_OK;
    bool answersNull = false;
};

// The rule of a "fault" directive; false when its result is neither an HRESULT nor "null".
inline bool ReadFaultRule(const Directive& directive, FaultRule& rule)
{
    rule.member = directive.arg1;
    rule.answersNull = directive.arg2 == L"null";
    if (!rule.answersNull && !ParseHresult(directive.arg2, rule.code))
        return false;
    if (directive.fields == 5 && directive.arg3 == L"at")
        rule.at = directive.at;
    return true;
}

// Calls `take` with each line of `content` in order, without its "\n" or "\r\n".
// Reads a store file whole: a file not there is an empty store (S_OK, no text); one that is there
// but cannot be read fails the store's opening, so that no later save writes an empty store
// over it.
inline HRESULT ReadStoreFile(const std::filesystem::path& path, std::string& content)
{
    content.clear();
    return files::ReadFileIfPresent(path, content) == files::FileRead::Unreadable ? STG_E_READFAULT : S_OK;
}

template <class Take> void ForEachLine(const std::string& content, Take take)
{
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string line = content.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        take(line);
    }
}

// Appends `line` and a line end to a call log, made when missing; other writers may append too.
inline void AppendLine(const std::wstring& path, const std::string& line)
{
    HANDLE log = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (log == INVALID_HANDLE_VALUE)
        return;
    const std::string text = line + "\n";
    DWORD written = 0;
    WriteFile(log, text.data(), DWORD(text.size()), &written, nullptr);
    CloseHandle(log);
}

// The one state a stand-in's living objects share: the live one, else a new one that `load`
// fills. The next object after the last holder has gone gets a freshly loaded state.
template <class State, class Load> std::shared_ptr<State> AcquireShared(Load load)
{
    static std::mutex lock;
    static std::weak_ptr<State> current;
    std::lock_guard<std::mutex> hold(lock);
    std::shared_ptr<State> state = current.lock();
    if (!state) {
        state = std::make_shared<State>();
        load(*state);
        current = state;
    }
    return state;
}

inline std::wstring EnvironmentValue(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(name, value, DWORD(sizeof value / sizeof value[0]));
    return n && n < sizeof value / sizeof value[0] ? std::wstring(value, n) : std::wstring();
}

} // namespace storefile
