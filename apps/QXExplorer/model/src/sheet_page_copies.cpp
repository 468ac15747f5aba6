#include "sheet_page_copies.h"

namespace {

// A new page of `page`'s class holding the values the sheet shows of it.
std::unique_ptr<CPrefPage> CopyOf(CPrefPage& page)
{
    std::unique_ptr<CPrefPage> copy(static_cast<CPrefPage*>(page.GetRuntimeClass()->CreateObject()));
    CMemFile file;
    {
        CArchive ar(&file, CArchive::store);
        page.ExchangeSheetValues(ar);
        ar.Close();
    }
    file.SeekToBegin();
    CArchive ar(&file, CArchive::load);
    copy->ExchangeSheetValues(ar);
    ar.Close();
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
        m_shown.Add(copy.edited.get());
        m_copies.push_back(std::move(copy));
    }
}

CSheetPageCopies::~CSheetPageCopies() = default;

void CSheetPageCopies::Commit()
{
    for (const Copy& copy : m_copies) {
        copy.page->TakeSheetEdits(*copy.atOpen, *copy.edited);
        if (copy.edited->m_bSettingsChanged)
            copy.page->m_bSettingsChanged = TRUE;
    }
}
