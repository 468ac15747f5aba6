#include "pref_pages_snapshot.h"

CPrefPagesSnapshot::CPrefPagesSnapshot(CPrefPageArray& pages)
{
    for (INT_PTR i = 0; i < pages.GetSize(); ++i) {
        CPrefPage* page = pages[i];
        if (!page)
            continue;
        CMemFile file;
        CArchive ar(&file, CArchive::store);
        page->ExchangeSheetValues(ar);
        ar.Close();
        kept_.push_back({page, file.Data(), page->m_bSettingsChanged});
    }
}

void CPrefPagesSnapshot::Restore()
{
    for (const Kept& kept : kept_) {
        CMemFile file(kept.values.data(), UINT(kept.values.size()));
        CArchive ar(&file, CArchive::load);
        kept.page->ExchangeSheetValues(ar);
        ar.Close();
        kept.page->m_bSettingsChanged = kept.changed;
    }
}
