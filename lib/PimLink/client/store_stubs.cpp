// Placeholders for the store classes until each PIM program's adapter exists. A placeholder
// acts as a store whose PIM program cannot be reached and whose snapshot is not open: it
// has no items, GetModifiedItem and SetModifiedItem fail with 1, and no file is touched.

#include "store_classes.h"

#include "btcoreapi/app_debug.h"
#include "windows_item_abs.h"

namespace {

class UnavailableStore : public WindowsItemAbs {
public:
    explicit UnavailableStore(const wchar_t* className)
    {
        AppDebugTraceAlt(L"PimLink: %ls is not available in this build\n", className);
    }
    pimfile::SnapFile& GetSnapFile() override { return snapFile_; }

private:
    pimfile::SnapFile snapFile_; // never opened: no change tracking
};

} // namespace

#ifndef _WIN32
// the Outlook stores need Outlook's object model: Windows builds only
IOutLook* NewOutlookContact() { return new UnavailableStore(L"OutlookContact"); }
IOutLook* NewOutlookCalendar() { return new UnavailableStore(L"OutlookCalendar"); }
IOutLook* NewOutlookNote() { return new UnavailableStore(L"OutlookNote"); }
IOutLook* NewOutlookMail(uint32_t) { return new UnavailableStore(L"OutlookMail"); }
// the message store needs the Windows mail store namespace
IOutLook* NewOutlookExpressMessage(uint32_t) { return new UnavailableStore(L"OutlookExpressMessage"); }
// the address-book contact store needs the address-book server
IOutLook* NewOutlookExpressContact() { return new UnavailableStore(L"OutlookExpressContact"); }
#endif
