// The platform side of the core outside Windows: UTF-8 for narrow text, POSIX files, no
// resources, and message boxes that only a prompt script can answer.
#include "afx.h"
#include "seams/prompt.h"
#include "text_convert.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>

namespace afx {

std::wstring NarrowToWide(const char* text, size_t length) { return text::Utf8ToWide(std::string_view(text, length)); }

std::string WideToNarrow(const wchar_t* text, size_t length)
{
    return text::WideToUtf8(std::wstring_view(text, length));
}

// There are no resources to search, so every id is reported as not found and text is left empty.
bool LoadStringResource(UINT, std::wstring& text)
{
    text.clear();
    return false;
}

namespace fileio {

namespace {

// A null path becomes an empty one, which the system calls reject with ENOENT, so callers see
// fileNotFound.
std::string PathOf(const wchar_t* path)
{
    std::wstring p = path ? path : L"";
    return WideToNarrow(p.c_str(), p.size());
}

int CauseOf(int error)
{
    switch (error) {
    case ENOENT: return CFileException::fileNotFound;
    case ENOTDIR: case ENAMETOOLONG: return CFileException::badPath;
    case EMFILE: case ENFILE: return CFileException::tooManyOpenFiles;
    case EACCES: case EPERM: case EROFS: case EISDIR: return CFileException::accessDenied;
    case ENOSPC: return CFileException::diskFull;
    default: return CFileException::genericException;
    }
}

// Handles carry the descriptor plus one, because descriptor 0 is valid but would look like a null
// handle. Open adds the one and this takes it off.
int Fd(HANDLE h) { return int(intptr_t(h)) - 1; }

} // namespace

// The low two bits of flags choose the access, with reading as the default. The sharing bits have
// no effect here.
HANDLE Open(const wchar_t* path, UINT flags, int& cause, LONG& osError)
{
    int mode = (flags & 3) == CFile::modeWrite ? O_WRONLY : (flags & 3) == CFile::modeReadWrite ? O_RDWR : O_RDONLY;
    // Without modeCreate the file must already exist. With it, existing contents are emptied
    // unless modeNoTruncate is set too.
    if (flags & CFile::modeCreate)
        mode |= O_CREAT | ((flags & CFile::modeNoTruncate) ? 0 : O_TRUNC);
    // O_CLOEXEC keeps the descriptor out of programs started by exec, and the process umask may
    // narrow 0644 further.
    int fd = ::open(PathOf(path).c_str(), mode | O_CLOEXEC, 0644);
    if (fd < 0) {
        osError = errno;
        cause = CauseOf(errno);
        return CFile::hFileNull;
    }
    return HANDLE(intptr_t(fd) + 1);
}

// Success can bring fewer bytes than asked for, and 0 at the end of the file; done is set only on
// success.
bool Read(HANDLE h, void* buffer, UINT count, UINT& done, LONG& osError)
{
    ssize_t n = ::read(Fd(h), buffer, count);
    if (n < 0) {
        osError = errno;
        return false;
    }
    done = UINT(n);
    return true;
}

bool Write(HANDLE h, const void* buffer, UINT count, LONG& osError)
{
    const char* p = static_cast<const char*>(buffer);
    // One write may take only part of the data: if 4096 of 10000 bytes go out, the loop continues
    // with the other 5904. After a failure, earlier parts may already be in the file.
    while (count > 0) {
        ssize_t n = ::write(Fd(h), p, count);
        if (n <= 0) {
            osError = errno;
            return false;
        }
        p += n;
        count -= UINT(n);
    }
    return true;
}

bool Seek(HANDLE h, LONGLONG offset, UINT from, ULONGLONG& position, LONG& osError)
{
    off_t r = ::lseek(Fd(h), off_t(offset), from == CFile::begin ? SEEK_SET : from == CFile::current ? SEEK_CUR : SEEK_END);
    if (r < 0) {
        osError = errno;
        return false;
    }
    position = ULONGLONG(r);
    return true;
}

bool Length(HANDLE h, ULONGLONG& length)
{
    struct stat st;
    if (::fstat(Fd(h), &st) != 0)
        return false;
    length = ULONGLONG(st.st_size);
    return true;
}

// The file position stays where it was, and a file made longer reads as zeros in the new part.
bool SetLength(HANDLE h, ULONGLONG length, LONG& osError)
{
    if (::ftruncate(Fd(h), off_t(length)) != 0) {
        osError = errno;
        return false;
    }
    return true;
}

// Write passes its data straight to the system and this layer buffers nothing, so there is nothing
// to hand on. It does not force data to disk.
bool Flush(HANDLE) { return true; }

void Close(HANDLE h) { ::close(Fd(h)); }

bool Remove(const wchar_t* path, int& cause, LONG& osError)
{
    if (::unlink(PathOf(path).c_str()) != 0) {
        osError = errno;
        cause = CauseOf(errno);
        return false;
    }
    return true;
}

// An existing file at the target is replaced.
bool Rename(const wchar_t* from, const wchar_t* to, int& cause, LONG& osError)
{
    if (std::rename(PathOf(from).c_str(), PathOf(to).c_str()) != 0) {
        osError = errno;
        cause = CauseOf(errno);
        return false;
    }
    return true;
}

} // namespace fileio
} // namespace afx

// A scripted answer comes first. Otherwise the button set in the low four bits decides, so icon
// flags do not matter: 0x24 gives 4, MB_YESNO, and the answer is IDYES. Other sets give IDOK.
int AfxMessageBox(LPCTSTR lpszText, UINT nType, UINT)
{
    seams::PromptRequest request;
    request.kind = seams::PromptKind::Message;
    request.text = lpszText ? lpszText : L"";
    request.style = nType;
    seams::PromptAnswer answer;
    if (seams::ScriptedPrompt(request, answer))
        return int(answer.result);
    // no window system here: the first button stands
    return (nType & 0xF) == MB_YESNO || (nType & 0xF) == MB_YESNOCANCEL ? IDYES : IDOK;
}
