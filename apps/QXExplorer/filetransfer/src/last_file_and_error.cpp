#include "filetransfer/last_file_and_error.h"

#include "btcoreapi/app_debug.h"
#include "filetransfer/ft_types.h"
#include "qx_texts.h"

namespace {

std::wstring LoadText(unsigned id) { return std::wstring(static_cast<const wchar_t*>(QXLoadString(id))); }

} // namespace

unsigned CQXOPFTLastFileAndError::ErrorTextId(HRESULT hr)
{
    static const struct {
        HRESULT hr;
        unsigned id;
    } kTexts[] = {
        {S_OK, IDS_FT_SUCCEEDED},
        {S_FALSE, IDS_FT_FAILED},
        {E_PENDING, IDS_FT_PENDING},
        {E_NOTIMPL, IDS_FT_NOT_IMPLEMENTED},
        {E_NOINTERFACE, IDS_FT_NO_INTERFACE},
        {E_POINTER, IDS_FT_INVALID_POINTER},
        {E_ABORT, IDS_FT_CANCELLED},
        {E_FAIL, IDS_FT_UNSPECIFIED},
        {E_UNEXPECTED, IDS_FT_UNEXPECTED},
        {E_ACCESSDENIED, IDS_FT_ACCESS_DENIED},
        {E_HANDLE, IDS_FT_INVALID_HANDLE},
        {E_OUTOFMEMORY, IDS_FT_OUT_OF_MEMORY},
        {E_INVALIDARG, IDS_FT_INVALID_ARG},
    };
    for (const auto& t : kTexts)
        if (t.hr == hr)
            return t.id;
    return IDS_FT_UNKNOWN_ERROR;
}

void CQXOPFTLastFileAndError::SetLastFileName(const wchar_t* name)
{
    m_strLastFileName = name ? std::wstring(name) : LoadText(IDS_FT_EMPTY_NAME);
    AppDebugTrace(L"CQXOPFTLastFileAndError::SetLastFileName - %ls\n", m_strLastFileName.c_str());
}

void CQXOPFTLastFileAndError::SetLastErrorFromHR(HRESULT hr)
{
    m_strLastError = LoadText(ErrorTextId(hr));
    AppDebugTrace(L"CQXOPFTLastFileAndError::SetLastErrorFromHR - %ls (%08x)\n", m_strLastError.c_str(), unsigned(hr));
}

void CQXOPFTLastFileAndError::SetLastFileAndError(const wchar_t* name, HRESULT hr)
{
    SetLastFileName(name);
    SetLastErrorFromHR(hr);
}

void CQXOPFTLastFileAndError::EmptyLastFileAndError()
{
    m_strLastFileName.clear();
    m_strLastError.clear();
}
