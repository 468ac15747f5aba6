// The platform side of the core on Windows: ANSI code page conversions, string resources of
// the current resource handle, files through CreateFileW, and message boxes through the
// prompt seam.
#include "afx.h"
#include "afx/module.h"
#include "seams/prompt.h"

namespace {

// Null means not set: g_instance is then looked up on demand, and g_resources gives way to the
// instance handle.
HINSTANCE g_instance = nullptr;
HINSTANCE g_resources = nullptr;
std::wstring g_appName;

// Finds the module that contains this very function, which is the DLL if the code is linked into
// one. The reference count is left alone, so the handle needs no FreeLibrary.
HINSTANCE ThisModule()
{
    if (!g_instance) {
        HMODULE self = nullptr;
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                           reinterpret_cast<LPCWSTR>(&ThisModule), &self);
        g_instance = self;
    }
    return g_instance;
}

} // namespace

HINSTANCE AfxGetInstanceHandle() { return ThisModule(); }
void AfxSetInstanceHandle(HINSTANCE hInstance) { g_instance = hInstance; }
HINSTANCE AfxGetResourceHandle() { return g_resources ? g_resources : ThisModule(); }
void AfxSetResourceHandle(HINSTANCE hInstResource) { g_resources = hInstResource; }

// Looks in the resource handle first, then in the instance module. If neither has the resource,
// the current handle is returned, so a result does not prove that the resource exists.
HINSTANCE AfxFindResourceHandle(LPCTSTR lpszName, LPCTSTR lpszType)
{
    HINSTANCE current = AfxGetResourceHandle();
    if (FindResourceW(current, lpszName, lpszType))
        return current;
    if (FindResourceW(ThisModule(), lpszName, lpszType))
        return ThisModule();
    return current;
}

// Without a set name, takes the file name of the running program, not of a DLL:
// C:\Tools\Viewer.exe gives Viewer. The pointer holds only until the name is set again.
LPCTSTR AfxGetAppName()
{
    if (g_appName.empty()) {
        wchar_t path[MAX_PATH] = {};
        GetModuleFileNameW(nullptr, path, MAX_PATH);
        std::wstring name = path;
        size_t slash = name.find_last_of(L"\\/");
        name = name.substr(slash == std::wstring::npos ? 0 : slash + 1);
        size_t dot = name.rfind(L'.');
        // Only the last extension goes, so a.b.exe gives a.b; without a dot, npos keeps the whole
        // name.
        g_appName = name.substr(0, dot);
    }
    return g_appName.c_str();
}

// Null or an empty name makes the next AfxGetAppName derive it from the program file again.
void AfxSetAppName(LPCTSTR name) { g_appName = name ? name : L""; }

namespace afx {

// The first call measures and the second fills. The length is explicit, so embedded nulls are
// converted and no terminator is added.
std::wstring NarrowToWide(const char* text, size_t length)
{
    // The Windows call treats a length of 0 as an error, so empty text is answered here.
    if (length == 0)
        return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text, int(length), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, int(length), &out[0], n);
    return out;
}

// Characters the ANSI code page lacks are replaced, so a round trip through narrow text can lose
// them.
std::string WideToNarrow(const wchar_t* text, size_t length)
{
    if (length == 0)
        return std::string();
    int n = WideCharToMultiByte(CP_ACP, 0, text, int(length), nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n), '\0');
    WideCharToMultiByte(CP_ACP, 0, text, int(length), &out[0], n, nullptr, nullptr);
    return out;
}

bool LoadStringResource(UINT id, std::wstring& text)
{
    text.clear();
    // strings live in blocks of 16; the block's module is where the text is
    LPCWSTR block = MAKEINTRESOURCEW(id / 16 + 1);
    HINSTANCE module = AfxFindResourceHandle(block, RT_STRING);
    const wchar_t* p = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the resource text itself in p. That
    // text need not end in a null, so the returned length decides how much is copied.
    int n = LoadStringW(module, id, reinterpret_cast<LPWSTR>(&p), 0);
    // An empty string entry also has length 0 and counts as not found.
    if (n <= 0 || !p)
        return false;
    text.assign(p, size_t(n));
    return true;
}

namespace fileio {

namespace {

int CauseOf(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND: return CFileException::fileNotFound;
    case ERROR_PATH_NOT_FOUND: case ERROR_INVALID_NAME: case ERROR_BAD_PATHNAME: case ERROR_INVALID_DRIVE:
        return CFileException::badPath;
    case ERROR_TOO_MANY_OPEN_FILES: return CFileException::tooManyOpenFiles;
    case ERROR_ACCESS_DENIED: case ERROR_WRITE_PROTECT: return CFileException::accessDenied;
    case ERROR_INVALID_HANDLE: return CFileException::invalidFile;
    case ERROR_SHARING_VIOLATION: return CFileException::sharingViolation;
    case ERROR_LOCK_VIOLATION: return CFileException::lockViolation;
    case ERROR_DISK_FULL: case ERROR_HANDLE_DISK_FULL: return CFileException::diskFull;
    case ERROR_HANDLE_EOF: return CFileException::endOfFile;
    default: return CFileException::genericException;
    }
}

} // namespace

HANDLE Open(const wchar_t* path, UINT flags, int& cause, LONG& osError)
{
    DWORD access = (flags & 3) == CFile::modeWrite ? GENERIC_WRITE
                 : (flags & 3) == CFile::modeReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    DWORD share;
    // The flags say what others are denied, while Windows wants what they are allowed: denying
    // writes leaves FILE_SHARE_READ. Any other value shares nothing.
    switch (flags & 0x70) {
    case CFile::shareDenyWrite: share = FILE_SHARE_READ; break;
    case CFile::shareDenyRead: share = FILE_SHARE_WRITE; break;
    case CFile::shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: share = 0; break;
    }
    // CREATE_ALWAYS empties an existing file, OPEN_ALWAYS keeps its contents, and OPEN_EXISTING
    // fails if there is none.
    DWORD creation = (flags & CFile::modeCreate) ? ((flags & CFile::modeNoTruncate) ? OPEN_ALWAYS : CREATE_ALWAYS)
                                                  : OPEN_EXISTING;
    // Child processes can inherit the handle unless modeNoInherit is given.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, (flags & CFile::modeNoInherit) ? FALSE : TRUE};
    HANDLE h = CreateFileW(path, access, share, &sa, creation, FILE_ATTRIBUTE_NORMAL, nullptr);
    // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null; callers get hFileNull
    // instead, the same as on the other platforms.
    if (h == INVALID_HANDLE_VALUE) {
        osError = LONG(GetLastError());
        cause = CauseOf(DWORD(osError));
        return CFile::hFileNull;
    }
    return h;
}

// Reading at the end of a file succeeds with done set to 0.
bool Read(HANDLE h, void* buffer, UINT count, UINT& done, LONG& osError)
{
    DWORD n = 0;
    if (!ReadFile(h, buffer, count, &n, nullptr)) {
        osError = LONG(GetLastError());
        return false;
    }
    done = n;
    return true;
}

// A write that takes fewer bytes than asked counts as a failure, though those bytes may be in the
// file.
bool Write(HANDLE h, const void* buffer, UINT count, LONG& osError)
{
    DWORD n = 0;
    if (!WriteFile(h, buffer, count, &n, nullptr) || n != count) {
        osError = LONG(GetLastError());
        return false;
    }
    return true;
}

bool Seek(HANDLE h, LONGLONG offset, UINT from, ULONGLONG& position, LONG& osError)
{
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER result;
    DWORD method = from == CFile::begin ? FILE_BEGIN : from == CFile::current ? FILE_CURRENT : FILE_END;
    if (!SetFilePointerEx(h, distance, &result, method)) {
        osError = LONG(GetLastError());
        return false;
    }
    position = ULONGLONG(result.QuadPart);
    return true;
}

bool Length(HANDLE h, ULONGLONG& length)
{
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size))
        return false;
    length = ULONGLONG(size.QuadPart);
    return true;
}

// SetEndOfFile cuts or extends at the current position, so the seek comes first. The position
// stays at the new end, and is moved even if the second step fails.
bool SetLength(HANDLE h, ULONGLONG length, LONG& osError)
{
    ULONGLONG position;
    if (!Seek(h, LONGLONG(length), CFile::begin, position, osError))
        return false;
    if (!SetEndOfFile(h)) {
        osError = LONG(GetLastError());
        return false;
    }
    return true;
}

// Waits for the data to reach the disk, and needs a handle opened for writing.
bool Flush(HANDLE h) { return FlushFileBuffers(h) != FALSE; }

void Close(HANDLE h) { CloseHandle(h); }

bool Remove(const wchar_t* path, int& cause, LONG& osError)
{
    if (!DeleteFileW(path)) {
        osError = LONG(GetLastError());
        cause = CauseOf(DWORD(osError));
        return false;
    }
    return true;
}

// MoveFileW refuses a target that already exists; that error has no case of its own in CauseOf and
// comes out as genericException.
bool Rename(const wchar_t* from, const wchar_t* to, int& cause, LONG& osError)
{
    if (!MoveFileW(from, to)) {
        osError = LONG(GetLastError());
        cause = CauseOf(DWORD(osError));
        return false;
    }
    return true;
}

} // namespace fileio
} // namespace afx

// The owner is the calling thread's active window, or null if it has none, and the application
// name is the caption.
int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT)
{
    return seams::PromptMessageBox(GetActiveWindow(), lpszText, AfxGetAppName(), nType);
}

// Milliseconds and the weekday are ignored. Fields out of range, such as month 0, leave the date
// invalid.
COleDateTime& COleDateTime::operator=(const SYSTEMTIME& st)
{
    SetDateTime(st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond);
    return *this;
}

bool COleDateTime::GetAsSystemTime(SYSTEMTIME& st) const
{
    // A date can be marked valid and still lie out of range; GetYear then gives -1. On failure st
    // is left untouched.
    if (m_status != valid || GetYear() < 0)
        return false;
    st = {};
    st.wYear = WORD(GetYear());
    st.wMonth = WORD(GetMonth());
    st.wDay = WORD(GetDay());
    st.wHour = WORD(GetHour());
    st.wMinute = WORD(GetMinute());
    st.wSecond = WORD(GetSecond());
    // GetDayOfWeek counts from Sunday as 1, SYSTEMTIME from Sunday as 0.
    st.wDayOfWeek = WORD(GetDayOfWeek() - 1);
    return true;
}
