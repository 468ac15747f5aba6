#pragma once
// Thin typed wrappers over Outlook's object model, one per interface the stores use, each
// calling its members late-bound by name (late_bound.h). Item kinds are asked for by
// Outlook's published interface identifiers.

#include "outlook/late_bound.h"

#include <string>

namespace olmodel {

// Outlook's interface identifiers (the Outlook object model's primary interop interfaces).
extern const IID IID_Application;
extern const IID IID_ContactItem;
extern const IID IID_AppointmentItem;
extern const IID IID_NoteItem;
extern const IID IID_MailItem;
extern const IID IID_MeetingItem;
extern const IID IID_MAPIFolder;
extern const IID IID_RecurrencePattern;

// An item kind: its interface and the name its members are cached under.
struct ItemKind {
    const IID* iid;
    const wchar_t* itf;
};
extern const ItemKind kContactItem, kAppointmentItem, kNoteItem, kMailItem, kMeetingItem;
// An appointment's recurrence pattern, read and written as an item's properties are.
extern const ItemKind kRecurrencePattern;

class Items : public DispatchRef {
public:
    Items() = default;
    explicit Items(const DispatchRef& object) : DispatchRef(object) {}
    int32_t Count() const { return GetLong(L"_Items", L"Count"); }
    // 1-based, as a VT_UINT index.
    DispatchRef Item(unsigned position) const { return GetObject(L"_Items", L"Item", {Variant::Unsigned(position)}); }
    DispatchRef GetFirst() const { return GetObject(L"_Items", L"GetFirst"); }
    DispatchRef GetNext() const { return GetObject(L"_Items", L"GetNext"); }
    // A new item of the folder's default kind: the type is left out.
    DispatchRef Add() const { return GetObject(L"_Items", L"Add", {Variant::Missing()}); }
};

class Folder : public DispatchRef {
public:
    Folder() = default;
    explicit Folder(const DispatchRef& object) : DispatchRef(object) {}
    // A fresh collection; a null one raises E_POINTER.
    Items GetItems() const;
    std::wstring EntryID() const { return GetText(L"MAPIFolder", L"EntryID"); }
    int32_t DefaultItemType() const { return GetLong(L"MAPIFolder", L"DefaultItemType"); }
};

class NameSpace : public DispatchRef {
public:
    NameSpace() = default;
    explicit NameSpace(const DispatchRef& object) : DispatchRef(object) {}
    Folder GetDefaultFolder(long folder) const
    {
        return Folder(GetObject(L"_NameSpace", L"GetDefaultFolder", {Variant::Long(folder)}));
    }
    // The item of that id from any store of the profile; the store id is left out.
    DispatchRef GetItemFromID(const std::wstring& entryId) const
    {
        return GetObject(L"_NameSpace", L"GetItemFromID", {Variant::Text(entryId), Variant::Missing()});
    }
};

class Application : public DispatchRef {
public:
    Application() = default;
    explicit Application(const DispatchRef& object) : DispatchRef(object) {}
    NameSpace GetNamespace(const std::wstring& type) const
    {
        return NameSpace(GetObject(L"_Application", L"GetNamespace", {Variant::Text(type)}));
    }
    NameSpace Session() const { return NameSpace(GetObject(L"_Application", L"Session")); }
    DispatchRef CreateItem(long itemType) const { return GetObject(L"_Application", L"CreateItem", {Variant::Long(itemType)}); }
};

// An item through the interface of its kind.
class Item : public DispatchRef {
public:
    Item() = default;
    Item(const DispatchRef& object, const ItemKind& kind) : DispatchRef(object), itf_(kind.itf) {}
    std::wstring Text(const wchar_t* member) const { return GetText(itf_, member); }
    double Date(const wchar_t* member) const { return GetDate(itf_, member); }
    int32_t Flag(const wchar_t* member) const { return GetFlag(itf_, member); }
    int32_t Long(const wchar_t* member) const { return GetLong(itf_, member); }
    void PutText(const wchar_t* member, const std::wstring& text) const { Put(itf_, member, Variant::Text(text)); }
    void PutDate(const wchar_t* member, double date) const { Put(itf_, member, Variant::Date(date)); }
    void PutLong(const wchar_t* member, long value) const { Put(itf_, member, Variant::Long(value)); }
    void PutFlag(const wchar_t* member, bool value) const { Put(itf_, member, Variant::Flag(value)); }
    DispatchRef Parent() const { return GetObject(itf_, L"Parent"); }
    void Save() const { Invoke(itf_, L"Save", DISPATCH_METHOD, {}, nullptr); }
    void Delete() const { Invoke(itf_, L"Delete", DISPATCH_METHOD, {}, nullptr); }
    // olSave is 0, olDiscard 1
    void Close(long saveMode) const { Invoke(itf_, L"Close", DISPATCH_METHOD, {Variant::Long(saveMode)}, nullptr); }
    // An object a property or method without arguments answers (GetRecurrencePattern, Conflicts).
    DispatchRef Object(const wchar_t* member) const { return GetObject(itf_, member); }
    // A method without arguments and result (ClearRecurrencePattern).
    void Call(const wchar_t* member) const { Invoke(itf_, member, DISPATCH_METHOD, {}, nullptr); }

private:
    const wchar_t* itf_ = L"";
};

// Outlook's application object: the class of the ProgID "Outlook.Application" created in
// every server context (23), put into the running state and asked for _Application. Empty
// when any of the three fails; nothing is raised.
Application CreateApplication();

// The item after GetFirst and index GetNext calls; empty past the last item.
DispatchRef WalkTo(const Items& items, unsigned index);

} // namespace olmodel
