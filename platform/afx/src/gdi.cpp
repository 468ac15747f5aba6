/*
 * Wraps GDI objects, device contexts, menus and image lists around their system handles. Objects
 * that are loaded or created here are attached to the wrapper, while the FromHandle functions turn
 * a bare handle into a wrapper from afx::TempMap and give null for a null handle. Deletion
 * detaches the handle first, so the wrapper is empty afterwards whatever the system call returns.
 * Popup menus can be diverted to a replaceable tracker, which is shared by all threads and guarded
 * by trackerLock.
 */
#include "afxwin.h"
#include "handle_map.h"

#include <cstdlib>
#include <mutex>

IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CBitmap, CGdiObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CPen, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CRgn, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CMenu, CObject)
IMPLEMENT_DYNAMIC(CImageList, CObject)

namespace {

std::mutex trackerLock;
afx::MenuTracker menuTracker;

// Only the first character counts, so "1" and "10" both switch this on; an unset variable leaves
// it off.
bool UnderTest()
{
    const char* testing = std::getenv("VLT_TESTING");
    return testing && *testing == '1';
}

} // namespace

namespace afx {

void SetMenuTracker(MenuTracker tracker)
{
    std::lock_guard<std::mutex> guard(trackerLock);
    menuTracker = std::move(tracker);
}

} // namespace afx

BOOL CGdiObject::DeleteObject()
{
    if (!m_hObject)
        return FALSE;
    return ::DeleteObject(Detach());
}

BOOL CBitmap::LoadBitmap(UINT nIDResource) { return LoadBitmap(MAKEINTRESOURCEW(nIDResource)); }

BOOL CBitmap::LoadBitmap(LPCTSTR lpszResourceName)
{
    HINSTANCE module = AfxFindResourceHandle(lpszResourceName, RT_BITMAP);
    return Attach(::LoadBitmapW(module, lpszResourceName));
}

BOOL CBitmap::CreateCompatibleBitmap(CDC* pDC, int nWidth, int nHeight)
{
    return Attach(::CreateCompatibleBitmap(pDC->m_hDC, nWidth, nHeight));
}

CSize CBitmap::GetBitmapDimension() const
{
    // Starting from zero makes the size 0 by 0 if GetBitmap fills nothing in.
    BITMAP bm = {};
    GetBitmap(&bm);
    return CSize(bm.bmWidth, bm.bmHeight);
}

CBitmap* CBitmap::FromHandle(HBITMAP hBitmap)
{
    return hBitmap ? afx::TempMap<CBitmap, HGDIOBJ>::Get(hBitmap) : nullptr;
}

BOOL CFont::CreatePointFont(int nPointSize, LPCTSTR lpszFaceName, CDC* pDC)
{
    HDC dc = pDC ? pDC->m_hDC : ::GetDC(nullptr);
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    // nPointSize is in tenths of a point, hence 720 and not 72: 120 at 96 dpi gives 120 * 96 / 720
    // = 16, so lfHeight is -16. The minus sign asks for character height instead of cell height.
    lf.lfHeight = -MulDiv(nPointSize, ::GetDeviceCaps(dc, LOGPIXELSY), 720);
    lstrcpynW(lf.lfFaceName, lpszFaceName, LF_FACESIZE);
    // Only the screen DC fetched above is released; a DC passed in stays with its owner.
    if (!pDC)
        ::ReleaseDC(nullptr, dc);
    return CreateFontIndirect(&lf);
}

CFont* CFont::FromHandle(HFONT hFont)
{
    return hFont ? afx::TempMap<CFont, HGDIOBJ>::Get(hFont) : nullptr;
}

// Only a DC made by CreateCompatibleDC is owned and deleted here.
CDC::~CDC()
{
    if (m_bOwned)
        DeleteDC();
}

CDC* CDC::FromHandle(HDC hDC) { return hDC ? afx::TempMap<CDC, HDC>::Get(hDC) : nullptr; }

BOOL CDC::CreateCompatibleDC(CDC* pDC)
{
    m_hDC = ::CreateCompatibleDC(pDC ? pDC->m_hDC : nullptr);
    m_bOwned = m_hDC != nullptr;
    return m_bOwned;
}

BOOL CDC::DeleteDC()
{
    if (!m_hDC)
        return FALSE;
    BOOL ok = ::DeleteDC(m_hDC);
    m_hDC = nullptr;
    m_bOwned = FALSE;
    return ok;
}

// Returns the object selected before, so that the caller can select it back before deleting the
// new one.
CGdiObject* CDC::SelectObject(CGdiObject* pObject)
{
    HGDIOBJ old = ::SelectObject(m_hDC, pObject->m_hObject);
    return old ? afx::TempMap<CGdiObject, HGDIOBJ>::Get(old) : nullptr;
}

CBitmap* CDC::SelectObject(CBitmap* pBitmap)
{
    return CBitmap::FromHandle(HBITMAP(::SelectObject(m_hDC, pBitmap->m_hObject)));
}

CFont* CDC::SelectObject(CFont* pFont)
{
    return CFont::FromHandle(HFONT(::SelectObject(m_hDC, pFont->m_hObject)));
}

// Draws an empty string with ETO_OPAQUE, which fills the rectangle with the background colour
// without creating a brush. The previous background colour is put back afterwards.
void CDC::FillSolidRect(LPCRECT r, COLORREF color)
{
    COLORREF old = ::SetBkColor(m_hDC, color);
    ::ExtTextOutW(m_hDC, 0, 0, ETO_OPAQUE, r, nullptr, 0, nullptr);
    ::SetBkColor(m_hDC, old);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color)
{
    CRect r(x, y, x + cx, y + cy);
    FillSolidRect(&r, color);
}

CSize CDC::GetTextExtent(const CString& text) const
{
    SIZE s = {};
    ::GetTextExtentPoint32W(m_hDC, text, text.GetLength(), &s);
    return s;
}

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }
CPaintDC::~CPaintDC()
{
    ::EndPaint(m_hWnd, &m_ps);
    // The DC went back through EndPaint, so the handle is cleared before the base destructor runs.
    // The two classes below do the same after ReleaseDC.
    m_hDC = nullptr;
}

// A null pWnd gives the DC of the whole screen.
CClientDC::CClientDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { m_hDC = ::GetDC(m_hWnd); }
CClientDC::~CClientDC()
{
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

CWindowDC::CWindowDC(CWnd* pWnd) : m_hWnd(pWnd ? pWnd->m_hWnd : nullptr) { m_hDC = ::GetWindowDC(m_hWnd); }
CWindowDC::~CWindowDC()
{
    ::ReleaseDC(m_hWnd, m_hDC);
    m_hDC = nullptr;
}

CMenu* CMenu::FromHandle(HMENU hMenu) { return hMenu ? afx::TempMap<CMenu, HMENU>::Get(hMenu) : nullptr; }

BOOL CMenu::LoadMenu(UINT nIDResource) { return LoadMenu(MAKEINTRESOURCEW(nIDResource)); }

BOOL CMenu::LoadMenu(LPCTSTR lpszResourceName)
{
    HINSTANCE module = AfxFindResourceHandle(lpszResourceName, RT_MENU);
    return Attach(::LoadMenuW(module, lpszResourceName));
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu)
        return FALSE;
    return ::DestroyMenu(Detach());
}

int CMenu::GetMenuString(UINT nIDItem, CString& rString, UINT nFlags) const
{
    // The first call has no buffer and only returns the length. The second gets room for n + 1
    // characters, including the terminator, and ReleaseBuffer then trims the string to its real
    // length.
    int n = ::GetMenuStringW(m_hMenu, nIDItem, nullptr, 0, nFlags);
    if (n <= 0) {
        rString.Empty();
        return 0;
    }
    ::GetMenuStringW(m_hMenu, nIDItem, rString.GetBufferSetLength(n + 1), n + 1, nFlags);
    rString.ReleaseBuffer();
    return rString.GetLength();
}

CMenu* CMenu::GetSubMenu(int nPos) const { return FromHandle(::GetSubMenu(m_hMenu, nPos)); }

// Uses the tracker if one is set, otherwise the system menu. A tracker's choice is returned
// directly with TPM_RETURNCMD; without that flag it is posted to the owner as WM_COMMAND, as a
// real menu would do.
BOOL CMenu::TrackPopupMenu(UINT nFlags, int x, int y, CWnd* pWnd, LPCRECT lpRect)
{
    afx::MenuTracker tracker;
    {
        std::lock_guard<std::mutex> guard(trackerLock);
        // The tracker is copied under the lock and called after its release, so it can call
        // SetMenuTracker or open another menu without a deadlock.
        tracker = menuTracker;
    }
    HWND owner = pWnd ? pWnd->m_hWnd : nullptr;
    if (tracker) {
        UINT chosen = tracker(m_hMenu, nFlags, x, y, owner);
        if (nFlags & TPM_RETURNCMD)
            return BOOL(chosen);
        if (chosen && owner)
            ::PostMessageW(owner, WM_COMMAND, chosen, 0);
        return TRUE;
    }
    // The system menu runs its own message loop until someone answers it, so a test run without a
    // tracker returns FALSE at once.
    if (UnderTest())
        return FALSE;
    return ::TrackPopupMenu(m_hMenu, nFlags, x, y, 0, owner, lpRect);
}

CImageList* CImageList::FromHandle(HIMAGELIST h)
{
    return h ? afx::TempMap<CImageList, HIMAGELIST>::Get(h) : nullptr;
}

BOOL CImageList::Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow)
{
    return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
}

// Cuts the bitmap into images cx pixels wide, so the bitmap's width decides how many there are;
// pixels of colour crMask become transparent.
BOOL CImageList::Create(UINT nBitmapID, int cx, int nGrow, COLORREF crMask)
{
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEW(nBitmapID), RT_BITMAP);
    return Attach(ImageList_LoadImageW(module, MAKEINTRESOURCEW(nBitmapID), cx, nGrow, crMask, IMAGE_BITMAP, LR_CREATEDIBSECTION));
}

BOOL CImageList::DeleteImageList()
{
    if (!m_hImageList)
        return FALSE;
    return ImageList_Destroy(Detach());
}
