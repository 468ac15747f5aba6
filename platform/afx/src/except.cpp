/*
 * Supplies the texts of the framework's exceptions and the helpers that throw them. Exceptions are
 * thrown as pointers to heap objects, so a handler finishes with Delete. GetErrorMessage and
 * ReportError both take their wording from ErrorText, which file and archive exceptions build from
 * a table of causes and a file name.
 */
#include "afx.h"

#include <cwchar>

IMPLEMENT_DYNAMIC(CException, CObject)
IMPLEMENT_DYNAMIC(CSimpleException, CException)
IMPLEMENT_DYNAMIC(CMemoryException, CSimpleException)
IMPLEMENT_DYNAMIC(CNotSupportedException, CSimpleException)
IMPLEMENT_DYNAMIC(CInvalidArgException, CSimpleException)
IMPLEMENT_DYNAMIC(CResourceException, CSimpleException)
IMPLEMENT_DYNAMIC(CUserException, CSimpleException)
IMPLEMENT_DYNAMIC(CFileException, CException)
IMPLEMENT_DYNAMIC(CArchiveException, CException)

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const
{
    if (pnHelpContext)
        *pnHelpContext = 0;
    CString text = ErrorText();
    if (!lpszError || nMaxError == 0)
        return FALSE;
    // Leaves room for the terminator: with nMaxError 5, "Could not find" is cut to "Coul" and the
    // zero goes to index 4.
    size_t n = std::min(size_t(text.GetLength()), size_t(nMaxError - 1));
    std::wmemcpy(lpszError, text.GetString(), n);
    lpszError[n] = 0;
    // Cutting the text short is not reported. FALSE means there was no text or no buffer, and
    // CDocument::ReportSaveLoadException then uses its own wording.
    return !text.IsEmpty();
}

int CException::ReportError(UINT nType, UINT nMessageID) const
{
    CString text = ErrorText();
    // The exception's own text wins, then the caller's string resource, then a fixed sentence, so
    // the box is not left empty.
    if (text.IsEmpty()) {
        if (nMessageID == 0 || !text.LoadString(nMessageID))
            text = L"An unsupported operation was attempted.";
    }
    return AfxMessageBox(text, nType);
}

void CException::Delete()
{
    // Objects not made to free themselves are left alone. Otherwise the exception is gone after
    // this call, so it must be the handler's last use of it.
    if (m_bAutoDelete)
        delete this;
}

CString CFileException::ErrorText() const
{
    // Indexed by cause, so the entries must stay in the order of the cause values, with endOfFile
    // last. Each phrase is worded to run straight on into the file name.
    static const wchar_t* const kCauses[] = {
        L"No error occurred",
        L"An unknown error occurred while accessing",
        L"Could not find",
        L"The path is not valid:",
        L"Too many files are open to open",
        L"Access was denied to",
        L"The file handle is not valid for",
        L"The current folder cannot be removed:",
        L"The folder is full:",
        L"Could not seek in",
        L"A hardware error occurred while accessing",
        L"A sharing violation occurred while accessing",
        L"A locking violation occurred while accessing",
        L"The disk is full while accessing",
        L"Reading went past the end of",
    };
    // A cause outside the table falls back to the generic entry instead of reading past the array.
    // Cause 2 with a.txt gives "Could not find a.txt."
    const wchar_t* cause = m_cause >= 0 && m_cause <= endOfFile ? kCauses[m_cause] : kCauses[genericException];
    CString text;
    text.Format(L"%s %s.", cause, m_strFileName.IsEmpty() ? L"an unnamed file" : m_strFileName.GetString());
    return text;
}

CString CArchiveException::ErrorText() const
{
    // Follows the same rule as the file table: the position is the cause value, and bufferFull
    // must be the last entry. A new cause needs its phrase at the matching place and a wider range
    // check below.
    static const wchar_t* const kCauses[] = {
        L"No error occurred while reading",
        L"An unknown error occurred while reading",
        L"Tried to write to an archive opened for reading:",
        L"Reading went past the end of",
        L"Tried to read from an archive opened for writing:",
        L"Found a bad object index in",
        L"Found an unknown or unexpected class in",
        L"Found a class version that this program does not read in",
        L"The archive buffer is full for",
    };
    const wchar_t* cause = m_cause >= 0 && m_cause <= bufferFull ? kCauses[m_cause] : kCauses[genericException];
    CString text;
    // With cause 3 and no name this reads "Reading went past the end of the archive."
    text.Format(L"%s %s.", cause, m_strFileName.IsEmpty() ? L"the archive" : m_strFileName.GetString());
    return text;
}

void AfxThrowMemoryException() { throw new CMemoryException; }
void AfxThrowNotSupportedException() { throw new CNotSupportedException; }
void AfxThrowInvalidArgException() { throw new CInvalidArgException; }
void AfxThrowResourceException() { throw new CResourceException; }
// Ends an operation without a further message: CDocument::ReportSaveLoadException stays silent for
// this type, so the thrower must already have told the user.
void AfxThrowUserException() { throw new CUserException; }

void AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
{
    throw new CFileException(cause, lOsError, lpszFileName);
}

void AfxThrowArchiveException(int cause, LPCTSTR lpszArchiveName)
{
    throw new CArchiveException(cause, lpszArchiveName);
}

// Loads the prompt from the string table and passes it to the text overload; the third argument is
// ignored.
int AfxMessageBox(UINT nIDPrompt, UINT nType, UINT)
{
    CString text;
    text.LoadString(nIDPrompt);
    return AfxMessageBox(text, nType);
}
