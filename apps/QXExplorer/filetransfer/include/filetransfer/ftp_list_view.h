#pragma once
// The report list in which the main window shows one remote folder, or the files of a local
// folder while none is shown. Items of a remote folder point to the folder's entries; a new
// listing frees those entries before the frame shows the folder again, so every read, sort
// and mark goes through EntryOf, which answers only for an entry still in the folder.

#include <afxwin.h>

#include "filetransfer/ft_folder.h"

#include <string>

// A local file of the view: name, low 32 bits of the size, last write in universal time.
struct FTLocalFileItem {
    std::wstring name;
    uint32_t size;
    FILETIME lastWrite;
};

// Whether the items of the view are remote entries (one such view in the program).
extern int g_bRemoteFolderShown;

class CQXFtpListView : public CListView {
    DECLARE_DYNCREATE(CQXFtpListView)
public:
    // Sent to the frame on a double click while a remote folder is shown.
    static constexpr UINT kDoubleClickMessage = WM_USER + 346;
    // Sent to the frame when entries of a remote folder are dragged; wParam the mouse
    // button that started the drag (MK_LBUTTON or MK_RBUTTON).
    static constexpr UINT kBeginDragMessage = WM_USER + 347;
    enum : UINT { IDS_COL_NAME = 50311, IDS_COL_SIZE = 50312, IDS_COL_MODIFIED = 50313 };
    enum : UINT { IDI_FTP_FOLDER = 350, IDI_FTP_FILE = 349 };
    enum : UINT { ID_VIEW_LARGEICON = 32778, ID_VIEW_SMALLICON = 32779 };

    void OnInitialUpdate() override;
    void SetFolder(CQXFTFileFolder* folder);
    // The files of a local folder; how many are shown, or -1 (no rows) for a folder that could
    // not be listed, which is never shown as an empty one.
    int ShowLocalFolder(const wchar_t* path);
    void FreeItemData();
    CQXFTFileFolder* MarkSelection();
    CQXFTFileFolder* MarkFilesByName(const wchar_t* names);
    CQXFTFileFolder* MarkFolderByPath(const wchar_t* path);

    // The text of a cell as the view gives it; also the 12-hour local-time form.
    std::wstring CellText(int item, int column) const;
    static std::wstring LocalTimeText(const FILETIME& utc);
    // Three-way comparisons of the sort.
    static int CompareEntries(const CQXFTFile* a, const CQXFTFile* b, int column);
    static int CompareLocal(const FTLocalFileItem* a, const FTLocalFileItem* b, int column);
    void SortBy(int column);

    bool m_bInitialised = false;
    std::wstring m_strLocalFolder;
    CImageList m_imageList;
    // the shown remote folder; found again at each use, since a listing frees it under the view
    CQXFTFolderRef m_pFolder;

protected:
    BOOL PreCreateWindow(CREATESTRUCTW& cs) override;
    // The item's entry while it is still one of the shown folder's; null otherwise.
    CQXFTFile* EntryOf(LPARAM data) const;
    afx_msg int OnCreate(LPCREATESTRUCT lpcs);
    afx_msg void OnDestroy();
    afx_msg void OnGetDispInfo(NMHDR* header, LRESULT* result);
    afx_msg void OnColumnClick(NMHDR* header, LRESULT* result);
    afx_msg void OnDoubleClickList(NMHDR* header, LRESULT* result);
    afx_msg void OnBeginDrag(NMHDR* header, LRESULT* result);
    LRESULT SendToFrame(UINT message, WPARAM wParam);
    afx_msg LRESULT OnGetSelFiles(WPARAM, LPARAM);
    afx_msg void OnViewStyle(UINT id);
    afx_msg void OnUpdateViewStyle(CCmdUI* ui);
    DECLARE_MESSAGE_MAP()
};
