#include "sheet_page_copies.h"

#include <vector>

namespace {

void StoreSheetValues(CPrefPage& page, CMemFile& file)
{
    CArchive ar(&file, CArchive::store);
    page.ExchangeSheetValues(ar);
    ar.Close();
}

std::vector<BYTE> SheetValuesOf(CPrefPage& page)
{
    CMemFile file;
    StoreSheetValues(page, file);
    const auto size = static_cast<size_t>(file.GetLength());
    std::vector<BYTE> bytes(size);
    file.SeekToBegin();
    if (size)
        file.Read(bytes.data(), static_cast<UINT>(size));
    return bytes;
}

// `to` takes the values the sheet shows of `from`.
void CopySheetValues(CPrefPage& from, CPrefPage& to)
{
    CMemFile file;
    StoreSheetValues(from, file);
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    to.ExchangeSheetValues(ar);
    ar.Close();
}

// A new page of `page`'s class holding the values the sheet shows of it.
std::unique_ptr<CPrefPage> CopyOf(CPrefPage& page)
{
    std::unique_ptr<CPrefPage> copy(static_cast<CPrefPage*>(page.GetRuntimeClass()->CreateObject()));
    CopySheetValues(page, *copy);
    return copy;
}

} // namespace

CSheetPageCopies::CSheetPageCopies(CPrefPageArray& pages)
{
    for (INT_PTR i = 0; i < pages.GetSize(); ++i) {
        CPrefPage* page = pages[i];
        if (!page || page->ActsAtOnce()) {
            m_shown.Add(page);
            continue;
        }
        Copy copy{page, CopyOf(*page), CopyOf(*page)};
        // what a page sets as it opens is shown, not edited: the user's edits start from there
        CPrefPage* atOpen = copy.atOpen.get();
        copy.edited->m_onFirstShown = [atOpen](CPrefPage& shown) { CopySheetValues(shown, *atOpen); };
        m_shown.Add(copy.edited.get());
        m_copies.push_back(std::move(copy));
    }
}

CSheetPageCopies::~CSheetPageCopies() = default;

void CSheetPageCopies::Commit()
{
    for (const Copy& copy : m_copies) {
        const std::vector<BYTE> before = SheetValuesOf(*copy.page);
        copy.page->TakeSheetEdits(*copy.atOpen, *copy.edited);
        // a value taken is a change to apply and tell, whether or not the page marked it
        if (copy.edited->m_bSettingsChanged || SheetValuesOf(*copy.page) != before)
            copy.page->m_bSettingsChanged = TRUE;
    }
}
