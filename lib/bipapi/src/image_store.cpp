/*
 * Keeps the responder's view of its image folder. RebuildImageList lists the folder, keeps the
 * plain file names with a JPEG extension and draws a handle for each through NextHandle, against
 * the list as it grows. HandleText and WireHandle carry handles between their text and wire forms,
 * byHandle and byName search the list, and the rest asks the file system through Windows or POSIX
 * calls. The caller owns the list and the generator's state; the only state held here is the
 * replaceable write check, behind its lock.
 */
#include "image_store.h"

#include "bip_module.h"
#include "bip_vocabulary.h"
#include "file_names.h"
#include "text_convert.h"
#include "whole_file.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <algorithm>
#include <cwctype>
#include <mutex>

namespace bip {

namespace fs = std::filesystem;

enum : unsigned { kHandleMask = 0x967F };

fs::path PathOf(const std::wstring& name)
{
#ifdef _WIN32
    return fs::path(name);
#else
    return files::PathFromUtf8(text::WideToUtf8(name));
#endif
}

std::wstring NameOf(const fs::path& path)
{
#ifdef _WIN32
    return path.wstring();
#else
    return text::Utf8ToWide(path.native());
#endif
}

std::optional<std::string> NextHandle(uint16_t& state, const BipImageList& list)
{
    // A state of 0 is taken as not yet seeded; the low 16 bits of the tick count then start the
    // sequence.
    if (state == 0)
        state = uint16_t(TickCount());
    std::vector<bool> used(kHandleMask + 1);
    for (const auto& entry : list.entries) {
        const unsigned long value = std::strtoul(entry.handle.c_str(), nullptr, 10);
        if (value <= kHandleMask)
            used[value] = true;
    }
    for (uint32_t draw = 0; draw < 0x10000; ++draw) {
        // With this multiplier and an odd increment the 16-bit state passes all 65,536 values
        // before it repeats, so the loop's bound is one full period. From state 1 the next is
        // 25173 + 13849 = 39022 (0x986E); the mask leaves 0x906E, the handle 0036974.
        state = uint16_t(state * 25173u + 13849u);
        const unsigned value = state & kHandleMask;
        if (used[value])
            continue;
        char text[8];
        std::snprintf(text, sizeof text, "%07u", value);
        return std::string(text);
    }
    return std::nullopt;
}

namespace {

bool HasExtension(const std::wstring& name, const wchar_t* extension)
{
    const size_t n = std::wcslen(extension);
    // A name that is nothing but the extension does not count. Only the name's side is lowered, so
    // the extension must be given in lower case.
    if (name.size() <= n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::towlower(wint_t(name[name.size() - n + i])) != wint_t(extension[i]))
            return false;
    return true;
}

} // namespace

void RebuildImageList(BipImageList& list, uint16_t& state, const fs::path& folder)
{
    // Handles of the earlier list end here, even for files that are still in the folder: each file
    // gets a new draw.
    list.entries.clear();
    std::vector<files::ListedEntry> found;
    list.listed = files::ListFolder(NameOf(folder), found);
    std::vector<std::wstring> names;
    for (const files::ListedEntry& entry : found)
        if (!entry.isFolder() && names::IsPlainFileName(entry.name))
            names.push_back(entry.name);
    // One pass per extension puts every .jpg before the first .jpeg; no name ends in both, so none
    // is listed twice.
    for (const wchar_t* extension : {L".jpg", L".jpeg"}) {
        for (const std::wstring& name : names) {
            if (!HasExtension(name, extension))
                continue;
            std::optional<std::string> handle = NextHandle(state, list);
            if (!handle)
                return;
            list.entries.push_back({*handle, name});
        }
    }
}

std::optional<std::string> HandleText(const uint16_t wire[BIP_HANDLE_UNITS])
{
    uint16_t native[BIP_HANDLE_UNITS];
    FromWireOrder(wire, native, BIP_HANDLE_UNITS);
    std::string text;
    for (int i = 0; i < bipwire::HANDLE_DIGITS; ++i) {
        if (native[i] < '0' || native[i] > '9')
            return std::nullopt;
        text.push_back(char(native[i]));
    }
    if (native[bipwire::HANDLE_DIGITS] != 0)
        return std::nullopt;
    return text;
}

void WireHandle(const std::string& handle, uint16_t wire[BIP_HANDLE_UNITS])
{
    // Starting from zeros pads a short handle, and the copy stops before the last unit, which
    // therefore stays 0.
    uint16_t native[BIP_HANDLE_UNITS] = {};
    for (size_t i = 0; i < handle.size() && i < BIP_HANDLE_UNITS - 1; ++i)
        native[i] = uint8_t(handle[i]);
    ToWireOrder(native, wire, BIP_HANDLE_UNITS);
}

std::wstring UniqueName(const fs::path& folder, const std::wstring& name)
{
    std::error_code error;
    if (!fs::exists(folder / PathOf(name), error))
        return name;
    // Only the last dot splits the name: a.b.jpg becomes a.b_1.jpg, and a name without a dot gets
    // the number at its end. The result is not reserved; it is CreateNewFile that claims a name.
    const size_t dot = name.rfind(L'.');
    const std::wstring base = dot == std::wstring::npos ? name : name.substr(0, dot);
    const std::wstring extension = dot == std::wstring::npos ? L"" : name.substr(dot);
    for (unsigned n = 1;; ++n) {
        std::wstring candidate = base + L"_" + std::to_wstring(n) + extension;
        if (!fs::exists(folder / PathOf(candidate), error))
            return candidate;
    }
}

namespace {
std::mutex g_checkLock;
std::function<int(const fs::path&, unsigned long&)> g_check;
int SystemCanWriteFolder(const fs::path& folder, unsigned long& error);
} // namespace

void SetFolderWriteCheck(std::function<int(const fs::path&, unsigned long&)> check)
{
    std::lock_guard<std::mutex> guard(g_checkLock);
    g_check = std::move(check);
}

int CanWriteFolder(const fs::path& folder, unsigned long& error)
{
    std::function<int(const fs::path&, unsigned long&)> check;
    {
        std::lock_guard<std::mutex> guard(g_checkLock);
        // The copy is called after the lock is released, so a check may run long, or replace
        // itself through SetFolderWriteCheck, without blocking on this lock.
        check = g_check;
    }
    error = 0;
    return check ? check(folder, error) : SystemCanWriteFolder(folder, error);
}

} // namespace bip

#ifdef _WIN32
#include <windows.h>

namespace bip {

namespace {

int64_t Seconds(const FILETIME& time)
{
    // FILETIME counts ticks of 100 ns from 1601; the constant subtracted is the number of seconds
    // from there to 1970.
    const uint64_t ticks = uint64_t(time.dwHighDateTime) << 32 | time.dwLowDateTime;
    return int64_t(ticks / 10000000ull) - 11644473600ll;
}

// The folder's security descriptor checked for the write right against this process's token.
int SystemCanWriteFolder(const fs::path& folder, unsigned long& error)
{
    const SECURITY_INFORMATION wanted = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    // This call only asks for the size and is expected to fail with needed set, so needed is
    // tested and not the return value.
    GetFileSecurityW(folder.c_str(), wanted, nullptr, 0, &needed);
    if (!needed) {
        error = GetLastError();
        return -1;
    }
    std::vector<uint8_t> descriptor(needed);
    if (!GetFileSecurityW(folder.c_str(), wanted, descriptor.data(), needed, &needed)) {
        error = GetLastError();
        return -1;
    }
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_IMPERSONATE | TOKEN_QUERY | TOKEN_DUPLICATE | STANDARD_RIGHTS_READ, &token)) {
        error = GetLastError();
        return -1;
    }
    HANDLE impersonation = nullptr;
    int result = -1;
    // AccessCheck wants an impersonation token, while a process has a primary one, hence the
    // duplicate.
    if (DuplicateToken(token, SecurityImpersonation, &impersonation)) {
        GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
        DWORD access = GENERIC_WRITE;
        // AccessCheck does not accept generic rights, so GENERIC_WRITE is first mapped to the file
        // rights it covers.
        MapGenericMask(&access, &mapping);
        PRIVILEGE_SET privileges{};
        DWORD privilegesLength = sizeof privileges;
        DWORD granted = 0;
        BOOL allowed = FALSE;
        if (AccessCheck(descriptor.data(), impersonation, access, &mapping, &privileges, &privilegesLength, &granted, &allowed))
            result = allowed ? 1 : 0;
        else
            error = GetLastError();
        CloseHandle(impersonation);
    } else {
        error = GetLastError();
    }
    CloseHandle(token);
    return result;
}

} // namespace

bool ExamineFile(const fs::path& path, FileFacts& facts)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return false;
    facts.created = Seconds(data.ftCreationTime);
    facts.modified = Seconds(data.ftLastWriteTime);
    facts.size = uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
    return true;
}

uint32_t TickCount() { return GetTickCount(); }

bool CreateNewFile(const fs::path& path)
{
    // CREATE_NEW makes the test and the creation one step, so of two callers with the same name
    // only one succeeds.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    CloseHandle(file);
    return true;
}

} // namespace bip

#else
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bip {

namespace {

int SystemCanWriteFolder(const fs::path& folder, unsigned long& error)
{
    if (access(folder.c_str(), W_OK) == 0)
        return 1;
    error = (unsigned long)errno;
    // Missing permission and a read-only file system are a clear no; other errors leave the
    // question open.
    return errno == EACCES || errno == EROFS ? 0 : -1;
}

} // namespace

// The host keeps no creation time: the last change stands for it.
bool ExamineFile(const fs::path& path, FileFacts& facts)
{
    struct stat status;
    if (stat(path.c_str(), &status) != 0)
        return false;
    facts.created = facts.modified = int64_t(status.st_mtime);
    facts.size = uint64_t(status.st_size);
    return true;
}

bool CreateNewFile(const fs::path& path)
{
    const int file = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0644);
    if (file < 0)
        return false;
    close(file);
    return true;
}

uint32_t TickCount()
{
    return uint32_t(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count());
}

} // namespace bip
#endif

// The pointer leads into entries and is good only until the list changes; null when no entry has
// the handle.
const BipImageList::Entry* BipImageList::byHandle(const std::string& handle) const
{
    for (const Entry& entry : entries)
        if (entry.handle == handle)
            return &entry;
    return nullptr;
}

const BipImageList::Entry* BipImageList::byName(const std::wstring& name) const
{
    for (const Entry& entry : entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}
