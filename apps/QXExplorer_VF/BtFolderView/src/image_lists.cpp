/*
 * Fills two image lists, 32 and 48 pixels, with the folder's icons. Each icon number takes three
 * images in a row: the plain icon, the icon under its row's overlay, and the icon under the
 * connected overlay. Number n therefore starts at image 3n, so 55 has 165 to 167. The shell's open
 * folder icon follows after the last number.
 */
#include "image_lists.h"

#include "btfolder/icon_numbers.h"

namespace btfolder {

namespace {

constexpr int kImageListGrowth = 32;

// The language library is tried first, then the module. The icon is not shared, so the caller
// destroys it.
HICON LoadIconAt(unsigned id, int size)
{
    return static_cast<HICON>(LoadImageW(State().resourceLibrary, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0))
               ?: static_cast<HICON>(LoadImageW(State().instance, MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
}

// The icon with an overlay drawn over it on white; the list takes white as transparent.
HBITMAP Overlaid(HICON icon, HICON overlay, int size)
{
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context, because a new memory context holds a monochrome bitmap and
    // would give a picture without colour.
    HBITMAP picture = CreateCompatibleBitmap(screen, size, size);
    ReleaseDC(nullptr, screen);
    if (!dc || !picture) {
        if (dc)
            DeleteDC(dc);
        if (picture)
            DeleteObject(picture);
        return nullptr;
    }
    HGDIOBJ old = SelectObject(dc, picture);
    RECT all{0, 0, size, size};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_NORMAL);
    DrawIconEx(dc, 0, 0, overlay, size, size, 0, nullptr, DI_NORMAL);
    // The picture must leave the context before the context is deleted and the image list reads
    // it. The caller owns the result.
    SelectObject(dc, old);
    DeleteDC(dc);
    return picture;
}

void AddNumber(HIMAGELIST list, const IconResource& row, int size)
{
    HICON icon = LoadIconAt(row.icon, size);
    HICON first = LoadIconAt(row.overlay, size);
    HICON second = LoadIconAt(kConnectedOverlay, size);
    ImageList_AddIcon(list, icon);
    for (HICON overlay : {first, second}) {
        HBITMAP composed = icon && overlay ? Overlaid(icon, overlay, size) : nullptr;
        if (composed) {
            ImageList_AddMasked(list, composed, RGB(255, 255, 255));
            DeleteObject(composed);
        } else {
            // When the icon is missing or the picture cannot be made, the overlay alone takes this
            // place.
            ImageList_AddIcon(list, overlay);
        }
    }
    for (HICON h : {icon, first, second})
        if (h)
            DestroyIcon(h);
}

} // namespace

void BuildImageLists(CShellImageLists& lists)
{
    // the remote listings' icons join later: room for them grows in steps, not one at a time
    lists.small = ImageList_Create(32, 32, ILC_COLOR32 | ILC_MASK, 4, kImageListGrowth);
    lists.large = ImageList_Create(48, 48, ILC_COLOR32 | ILC_MASK, 4, kImageListGrowth);
    // Both lists exist or neither does: if one fails, the other is destroyed and both handles end
    // up null.
    if (!lists.small || !lists.large) {
        lists.Destroy();
        return;
    }
    ImageList_SetBkColor(lists.small, RGB(255, 255, 255));
    ImageList_SetBkColor(lists.large, RGB(255, 255, 255));
    for (int n = 0; n < kIconNumbers; ++n) {
        AddNumber(lists.small, IconResources()[n], 32);
        AddNumber(lists.large, IconResources()[n], 48);
    }
    SHFILEINFOW small{}, large{};
    // With the attributes supplied, the shell does not look for a file, so "dir" need not exist.
    SHGetFileInfoW(L"dir", FILE_ATTRIBUTE_DIRECTORY, &small, sizeof small,
                   SHGFI_ICON | SHGFI_SMALLICON | SHGFI_OPENICON | SHGFI_USEFILEATTRIBUTES);
    SHGetFileInfoW(L"dir", FILE_ATTRIBUTE_DIRECTORY, &large, sizeof large,
                   SHGFI_ICON | SHGFI_LARGEICON | SHGFI_OPENICON | SHGFI_USEFILEATTRIBUTES);
    ImageList_AddIcon(lists.small, small.hIcon);
    ImageList_AddIcon(lists.large, large.hIcon);
    if (small.hIcon)
        DestroyIcon(small.hIcon);
    if (large.hIcon)
        DestroyIcon(large.hIcon);
}

// The icon is chosen by the name's extension, without the file being present here. The caller must
// destroy it, and gets null if the shell has none.
HICON GetRemoteEntryIcon(const std::wstring& name, bool isFolder)
{
    SHFILEINFOW info{};
    SHGetFileInfoW(isFolder ? L"dir" : name.c_str(), isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL, &info,
                   sizeof info, SHGFI_ICON | SHGFI_USEFILEATTRIBUTES);
    return info.hIcon;
}

} // namespace btfolder
