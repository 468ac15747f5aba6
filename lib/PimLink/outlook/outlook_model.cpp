#include "outlook/outlook_model.h"

#include <objbase.h>
#include <ole2.h>

namespace olmodel {

// Identifiers as Microsoft's Outlook interop reference gives them (GuidAttribute of the
// _Application, _ContactItem, _AppointmentItem, _NoteItem, _MailItem, _MeetingItem and
// MAPIFolder interfaces of Microsoft.Office.Interop.Outlook).
const IID IID_Application = {0x00063001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_ContactItem = {0x00063021, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_AppointmentItem = {0x00063033, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_NoteItem = {0x00063025, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_MailItem = {0x00063034, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_MeetingItem = {0x00063062, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_MAPIFolder = {0x00063006, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID IID_RecurrencePattern = {0x00063044, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

const ItemKind kContactItem = {&IID_ContactItem, L"_ContactItem"};
const ItemKind kAppointmentItem = {&IID_AppointmentItem, L"_AppointmentItem"};
const ItemKind kNoteItem = {&IID_NoteItem, L"_NoteItem"};
const ItemKind kMailItem = {&IID_MailItem, L"_MailItem"};
const ItemKind kMeetingItem = {&IID_MeetingItem, L"_MeetingItem"};
const ItemKind kRecurrencePattern = {&IID_RecurrencePattern, L"RecurrencePattern"};

Items Folder::GetItems() const
{
    Items items(GetObject(L"MAPIFolder", L"Items"));
    if (!items)
        throw ComError(E_POINTER);
    return items;
}

Application CreateApplication()
{
    CLSID clsid;
    if (FAILED(CLSIDFromProgID(L"Outlook.Application", &clsid)))
        return {};
    IUnknown* unknown = nullptr;
    const DWORD allContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
    if (FAILED(CoCreateInstance(clsid, nullptr, allContexts, IID_IUnknown, reinterpret_cast<void**>(&unknown))))
        return {};
    Application application;
    IDispatch* dispatch = nullptr;
    if (SUCCEEDED(OleRun(unknown)) &&
        SUCCEEDED(unknown->QueryInterface(IID_Application, reinterpret_cast<void**>(&dispatch))))
        application = Application(DispatchRef::Adopt(dispatch));
    unknown->Release();
    return application;
}

DispatchRef WalkTo(const Items& items, unsigned index)
{
    DispatchRef item = items.GetFirst();
    for (unsigned step = 0; step < index; ++step)
        item = items.GetNext();
    return item;
}

} // namespace olmodel
