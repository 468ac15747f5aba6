#pragma once
// The pages a settings sheet shows. The program reads and writes the document's pages (the
// settings in force) while the sheet is open; the sheet's controls write into copies of them,
// which a commit takes back value by value and which a cancel simply drops.

#include "qx_settings.h"

#include <memory>
#include <vector>

class CSheetPageCopies {
public:
    // A copy of each page, as the document's pages stand now; a page that acts at once is shown
    // itself.
    explicit CSheetPageCopies(CPrefPageArray& pages);
    ~CSheetPageCopies();
    CSheetPageCopies(const CSheetPageCopies&) = delete;
    CSheetPageCopies& operator=(const CSheetPageCopies&) = delete;

    // What the sheet shows, in the document's order.
    CPrefPageArray& Shown() { return m_shown; }
    // Each value the user changed in the copies goes into the document's page, and a copy
    // marked changed marks its page. The other values keep what they hold now. What a copy's
    // dialog sets as it opens is not a change: a shown copy is compared with what it held when
    // first shown.
    void Commit();

private:
    struct Copy {
        CPrefPage* page;
        std::unique_ptr<CPrefPage> atOpen;
        std::unique_ptr<CPrefPage> edited;
    };
    std::vector<Copy> m_copies;
    CPrefPageArray m_shown;
};
