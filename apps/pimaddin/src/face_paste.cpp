/*
 * Gives a command bar button its picture from a bitmap resource. SetButtonFace loads the bitmap
 * and first tries the button's Picture property; if that fails, it puts a copy on the clipboard
 * and has the button paste it. The second way copies out the memory formats before emptying the
 * clipboard and sets them again after the paste. SetButtonFace owns the loaded bitmap throughout
 * and deletes it on both ways.
 */
#include "face_paste.h"

#include "late_binding.h"

#include "atl/com_module.h"

#include <olectl.h>

#include <vector>

namespace pimaddin {

namespace {

struct SavedFormat {
    UINT format;
    std::vector<uint8_t> bytes;
};

bool OpenClipboardSoon()
{
    // another program may hold it for a moment
    for (int i = 0; i < 50; ++i) {
        if (OpenClipboard(nullptr))
            return true;
        Sleep(10);
    }
    return false;
}

// The formats held in global memory; handles of other kinds (bitmaps, metafiles) are left.
bool IsMemoryFormat(UINT format)
{
    // GlobalSize and GlobalLock do not apply to these. CF_DIB falls to the default, so a copied
    // picture is still kept in that form.
    switch (format) {
    case CF_BITMAP:
    case CF_METAFILEPICT:
    case CF_PALETTE:
    case CF_ENHMETAFILE:
    case CF_DSPBITMAP:
    case CF_DSPMETAFILEPICT:
    case CF_DSPENHMETAFILE:
    case CF_OWNERDISPLAY:
        return false;
    default:
        return true;
    }
}

std::vector<SavedFormat> SaveClipboard()
{
    std::vector<SavedFormat> saved;
    for (UINT format = EnumClipboardFormats(0); format; format = EnumClipboardFormats(format)) {
        if (!IsMemoryFormat(format))
            continue;
        // The handle belongs to the clipboard, so its bytes are copied and it is not freed. The
        // copy must be made before EmptyClipboard, which frees the data.
        HANDLE data = GetClipboardData(format);
        const SIZE_T size = data ? GlobalSize(data) : 0;
        const void* bytes = size ? GlobalLock(data) : nullptr;
        if (!bytes)
            continue;
        saved.push_back({format, std::vector<uint8_t>(static_cast<const uint8_t*>(bytes),
                                                      static_cast<const uint8_t*>(bytes) + size)});
        GlobalUnlock(data);
    }
    return saved;
}

void RestoreClipboard(const std::vector<SavedFormat>& saved)
{
    for (const SavedFormat& s : saved) {
        // SetClipboardData requires movable memory. On success the system owns the block; on
        // failure it is still ours and is freed below.
        HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, s.bytes.size());
        void* bytes = memory ? GlobalLock(memory) : nullptr;
        if (!bytes) {
            if (memory)
                GlobalFree(memory);
            continue;
        }
        std::memcpy(bytes, s.bytes.data(), s.bytes.size());
        GlobalUnlock(memory);
        if (!SetClipboardData(s.format, memory))
            GlobalFree(memory);
    }
}

bool PutPicture(IDispatch* button, HBITMAP bitmap)
{
    PICTDESC description = {};
    description.cbSizeofstruct = sizeof description;
    description.picType = PICTYPE_BITMAP;
    description.bmp.hbitmap = bitmap;
    IDispatch* picture = nullptr;
    // FALSE leaves the bitmap with the caller, so releasing the picture does not delete it.
    if (FAILED(OleCreatePictureIndirect(&description, IID_IPictureDisp, FALSE, reinterpret_cast<void**>(&picture))))
        return false;
    VARIANT value;
    VariantInit(&value);
    value.vt = VT_DISPATCH;
    value.pdispVal = picture;
    const bool put = SUCCEEDED(PutProperty(button, L"Picture", value));
    picture->Release();
    return put;
}

void PasteThroughClipboard(IDispatch* button, HBITMAP bitmap)
{
    if (!OpenClipboardSoon())
        return;
    const std::vector<SavedFormat> saved = SaveClipboard();
    EmptyClipboard();
    // the clipboard owns what it is given
    HBITMAP copy = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0));
    if (copy && !SetClipboardData(CF_BITMAP, copy))
        DeleteObject(copy);
    // Closed before the paste, because the clipboard can be open for one user at a time and
    // PasteFace has to read it.
    CloseClipboard();
    CallMethod(button, L"PasteFace", nullptr);
    if (!OpenClipboardSoon())
        return;
    EmptyClipboard();
    RestoreClipboard(saved);
    CloseClipboard();
}

} // namespace

void SetButtonFace(IDispatch* button, UINT bitmapId)
{
    // The zero sizes keep the bitmap's own size, and the flag maps its grey shades to the system's
    // 3D colours.
    HBITMAP bitmap = static_cast<HBITMAP>(LoadImageW(atl::Module::Instance().Handle(), MAKEINTRESOURCEW(bitmapId),
                                                     IMAGE_BITMAP, 0, 0, LR_LOADMAP3DCOLORS));
    if (!bitmap)
        return;
    if (!PutPicture(button, bitmap))
        PasteThroughClipboard(button, bitmap);
    DeleteObject(bitmap);
}

} // namespace pimaddin
