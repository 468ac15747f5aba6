/*
 * Puts one read, write and seek interface over an operating system file handle and, in CMemFile,
 * over a byte array in memory. CFile hands the work to afx::fileio and turns a reported failure
 * into a CFileException carrying the stored file name, while Open returns FALSE instead. The
 * handle hFileNull marks a closed file, and m_bCloseOnDelete tells the destructor whether to close
 * the handle. CMemFile keeps its bytes in m_data and a separate m_position, which may lie past the
 * end.
 */
#include "afx.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CFile, CObject)
IMPLEMENT_DYNAMIC(CMemFile, CFile)

const HANDLE CFile::hFileNull = HANDLE(-1);

CFile::CFile() : m_hFile(hFileNull), m_bCloseOnDelete(FALSE) {}

// A handle passed in stays open when the object is destroyed, because m_bCloseOnDelete is FALSE;
// Close, Abort or a new Open still closes it.
CFile::CFile(HANDLE hFile) : m_hFile(hFile), m_bCloseOnDelete(FALSE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : CFile()
{
    CFileException error;
    // Throwing here still runs the destructor, since the delegated constructor has completed;
    // m_hFile is hFileNull by then, so nothing is closed.
    if (!Open(lpszFileName, nOpenFlags, &error))
        AfxThrowFileException(error.m_cause, error.m_lOsError, error.m_strFileName);
}

CFile::~CFile()
{
    if (m_hFile != hFileNull && m_bCloseOnDelete)
        Abort();
}

// A file that is already open is closed first, so a failed Open leaves the object closed but
// holding the new name. pError may be null.
BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError)
{
    if (m_hFile != hFileNull)
        Close();
    m_strFileName = lpszFileName;
    int cause = CFileException::none;
    LONG osError = 0;
    HANDLE h = afx::fileio::Open(lpszFileName, nOpenFlags, cause, osError);
    if (h == hFileNull) {
        if (pError) {
            pError->m_cause = cause;
            pError->m_lOsError = osError;
            pError->m_strFileName = lpszFileName;
        }
        return FALSE;
    }
    m_hFile = h;
    m_bCloseOnDelete = TRUE;
    return TRUE;
}

UINT CFile::Read(void* lpBuf, UINT nCount)
{
    UINT done = 0;
    LONG osError = 0;
    if (!afx::fileio::Read(m_hFile, lpBuf, nCount, done, osError))
        AfxThrowFileException(CFileException::genericException, osError, m_strFileName);
    return done;
}

void CFile::Write(const void* lpBuf, UINT nCount)
{
    LONG osError = 0;
    if (!afx::fileio::Write(m_hFile, lpBuf, nCount, osError))
        AfxThrowFileException(CFileException::diskFull, osError, m_strFileName);
}

ULONGLONG CFile::Seek(LONGLONG lOff, UINT nFrom)
{
    ULONGLONG position = 0;
    LONG osError = 0;
    if (!afx::fileio::Seek(m_hFile, lOff, nFrom, position, osError))
        AfxThrowFileException(CFileException::badSeek, osError, m_strFileName);
    return position;
}

ULONGLONG CFile::GetPosition() const
{
    ULONGLONG position = 0;
    LONG osError = 0;
    if (!afx::fileio::Seek(m_hFile, 0, current, position, osError))
        AfxThrowFileException(CFileException::badSeek, osError, m_strFileName);
    return position;
}

ULONGLONG CFile::GetLength() const
{
    ULONGLONG length = 0;
    if (!afx::fileio::Length(m_hFile, length))
        AfxThrowFileException(CFileException::invalidFile, -1, m_strFileName);
    return length;
}

void CFile::SetLength(ULONGLONG dwNewLen)
{
    LONG osError = 0;
    if (!afx::fileio::SetLength(m_hFile, dwNewLen, osError))
        AfxThrowFileException(CFileException::diskFull, osError, m_strFileName);
}

void CFile::Flush()
{
    if (m_hFile != hFileNull && !afx::fileio::Flush(m_hFile))
        AfxThrowFileException(CFileException::diskFull, -1, m_strFileName);
}

void CFile::Close()
{
    if (m_hFile != hFileNull)
        afx::fileio::Close(m_hFile);
    m_hFile = hFileNull;
    m_bCloseOnDelete = FALSE;
}

void CFile::Abort()
{
    Close();
}

CString CFile::GetFileName() const
{
    // ReverseFind gives -1 for a missing separator, so a bare name becomes Mid(0), the whole
    // string. For "a/b\c.txt" the larger index is 3 and the result is "c.txt".
    int slash = std::max(m_strFileName.ReverseFind(L'\\'), m_strFileName.ReverseFind(L'/'));
    return m_strFileName.Mid(slash + 1);
}

CString CFile::GetFileTitle() const
{
    CString name = GetFileName();
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? name : name.Left(dot);
}

void CFile::Remove(LPCTSTR lpszFileName)
{
    int cause = 0;
    LONG osError = 0;
    if (!afx::fileio::Remove(lpszFileName, cause, osError))
        AfxThrowFileException(cause, osError, lpszFileName);
}

void CFile::Rename(LPCTSTR lpszOldName, LPCTSTR lpszNewName)
{
    int cause = 0;
    LONG osError = 0;
    if (!afx::fileio::Rename(lpszOldName, lpszNewName, cause, osError))
        AfxThrowFileException(cause, osError, lpszOldName);
}

void CMemFile::Attach(const BYTE* lpBuffer, UINT nBufferSize)
{
    m_data.assign(lpBuffer, lpBuffer + nBufferSize);
    m_position = 0;
}

UINT CMemFile::Read(void* lpBuf, UINT nCount)
{
    // At or past the end this reads 0 bytes, and the test keeps the unsigned subtraction from
    // wrapping. With 10 bytes and position 8, a request for 5 copies 2.
    size_t n = m_position >= m_data.size() ? 0 : std::min(size_t(nCount), m_data.size() - m_position);
    if (n)
        std::memcpy(lpBuf, m_data.data() + m_position, n);
    m_position += n;
    return UINT(n);
}

void CMemFile::Write(const void* lpBuf, UINT nCount)
{
    // After a Seek past the end, growing the array fills the gap before the new data with zeros.
    if (m_position + nCount > m_data.size())
        m_data.resize(m_position + nCount);
    if (nCount)
        std::memcpy(m_data.data() + m_position, lpBuf, nCount);
    m_position += nCount;
}

ULONGLONG CMemFile::Seek(LONGLONG lOff, UINT nFrom)
{
    // An nFrom other than begin or current counts from the end: with 10 bytes, an offset of -3
    // gives position 7.
    LONGLONG base = nFrom == begin ? 0 : nFrom == current ? LONGLONG(m_position) : LONGLONG(m_data.size());
    if (base + lOff < 0)
        AfxThrowFileException(CFileException::badSeek, -1, m_strFileName);
    m_position = size_t(base + lOff);
    return m_position;
}

void CMemFile::SetLength(ULONGLONG dwNewLen)
{
    m_data.resize(size_t(dwNewLen));
    if (m_position > m_data.size())
        m_position = m_data.size();
}
