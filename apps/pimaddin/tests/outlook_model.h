/*
 * Builds a tree of fake objects whose handlers read and write plain fields, so a test sets up
 * state and checks results through those fields while the add-in sees only IDispatch. From the
 * application a caller reaches the explorer, and from there the folder, the selection and the
 * command bars; each bar leads to its controls, and a popup control to controls of its own.
 * Handlers capture the address of the struct they belong to, so none of these structs may be
 * copied or moved once built, and the lists hold them by unique_ptr.
 */
#pragma once
// Outlook with one explorer, as far as the add-in uses it: the explorer (a real window, its
// current folder, selection and events), the command bars "Standard", "Menu Bar" (its first menu
// a popup) and "Context Menu" with their controls, and contacts and other items to select.
// The add-in's tests and outlook_addin_host.exe run the add-in against it.

#include "fake_outlook.h"

#include <olectl.h>

#include <memory>
#include <string>
#include <vector>

namespace fake_outlook {

const IID kExplorerEvents = {0x0006304F, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kCommandBarsEvents = {0x000C0352, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
const IID kButtonEvents = {0x000C0351, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Not an events interface: a control that answers this one in QueryInterface is a popup, and a
// plain button does not.
const IID kCommandBarPopup = {0x000C030A, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// Likewise the only mark that sets a contact apart from other items here.
const IID kContactItem = {0x00063021, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

struct Controls;

// One button or popup. The fields hold what was last put through the object, while pictures and
// pastedFaces count the two ways a face can arrive, so a test can tell which one was used.
struct Control {
    FakeObject object{kButtonEvents};
    std::wstring caption, tag;
    long priority = 0, visible = 0, style = 0;
    int pictures = 0, pastedFaces = 0;
    HBITMAP face = nullptr; // a copy of the last face given, for showing the bar
    ~Control()
    {
        if (face)
            DeleteObject(face);
    }
    // Copies the bitmap because the caller's handle belongs to a picture or to the clipboard and
    // may not live long. The former copy is deleted first, and a null bitmap leaves no face.
    void KeepFace(HBITMAP bitmap)
    {
        if (face)
            DeleteObject(face);
        face = bitmap ? static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0)) : nullptr;
    }
    std::unique_ptr<Controls> children;
    Control(bool popup, bool* pictureFails);
};

struct Controls {
    FakeObject object;
    std::vector<std::unique_ptr<Control>> items;
    explicit Controls(bool* pictureFails)
    {
        object.members[L"Count"] = [this](WORD, DISPPARAMS*, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = long(items.size());
            return S_OK;
        };
        object.members[L"Item"] = [this](WORD, DISPPARAMS* p, VARIANT* r) {
            // COM passes arguments in reverse, so the first one is the last element of rgvarg.
            // Without arguments the index becomes 0 and is refused, since collections count from
            // 1: index 1 gives items[0].
            const long i = p->cArgs ? p->rgvarg[p->cArgs - 1].lVal : 0;
            if (i < 1 || size_t(i) > items.size())
                return DISP_E_BADINDEX;
            items[size_t(i) - 1]->object.AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = &items[size_t(i) - 1]->object;
            return S_OK;
        };
        object.members[L"Add"] = [this, pictureFails](WORD, DISPPARAMS* p, VARIANT* r) {
            // Type 1 comes first of the five arguments
            if (p->cArgs != 5 || p->rgvarg[4].vt != VT_I4 || p->rgvarg[4].lVal != 1)
                return E_INVALIDARG;
            // New controls go to the end, so the places of existing ones do not change. The
            // unique_ptr keeps each Control at its address when the vector grows, which the
            // pointers already handed out rely on.
            items.push_back(std::make_unique<Control>(false, pictureFails));
            items.back()->object.AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = &items.back()->object;
            return S_OK;
        };
    }
    // Gives the first match, or null if there is none. The caption must match exactly, with any
    // ampersand, as in "&File".
    Control* Find(const std::wstring& caption)
    {
        for (auto& c : items)
            if (c->caption == caption)
                return c.get();
        return nullptr;
    }
    // Shows duplicates, which Find would hide behind the first match.
    size_t Count(const std::wstring& caption)
    {
        size_t n = 0;
        for (auto& c : items)
            n += c->caption == caption;
        return n;
    }
};

// Defined down here because a popup makes its own Controls, which must be a complete type by then.
inline Control::Control(bool popup, bool* pictureFails)
{
    object.members[L"Caption"] = fake_outlook::Text(&caption);
    object.members[L"Tag"] = fake_outlook::Text(&tag);
    object.members[L"Priority"] = fake_outlook::Long(&priority);
    object.members[L"Visible"] = fake_outlook::Long(&visible);
    object.members[L"Style"] = fake_outlook::Long(&style);
    // The flag is read through the pointer at each put, so a test can switch the failure on or off
    // after the controls exist. PasteFace does not look at it and still works.
    object.members[L"Picture"] = [this, pictureFails](WORD flags, DISPPARAMS* p, VARIANT*) {
        if (!(flags & DISPATCH_PROPERTYPUT) || *pictureFails)
            return E_FAIL;
        if (p->rgvarg[0].vt != VT_DISPATCH || !p->rgvarg[0].pdispVal)
            return DISP_E_TYPEMISMATCH;
        IPicture* picture = nullptr;
        // An object without IPicture is still counted as a picture given, but the kept face stays
        // as it was.
        if (SUCCEEDED(p->rgvarg[0].pdispVal->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture)))) {
            OLE_HANDLE handle = 0;
            picture->get_Handle(&handle);
            KeepFace(reinterpret_cast<HBITMAP>(uintptr_t(handle)));
            picture->Release();
        }
        ++pictures;
        return S_OK;
    };
    // Office's PasteFace takes the face from the clipboard's CF_BITMAP
    object.members[L"PasteFace"] = [this](WORD, DISPPARAMS*, VARIANT*) {
        if (!IsClipboardFormatAvailable(CF_BITMAP) || !OpenClipboard(nullptr))
            return E_FAIL;
        // The clipboard owns this handle, so it must be copied before CloseClipboard.
        KeepFace(static_cast<HBITMAP>(GetClipboardData(CF_BITMAP)));
        CloseClipboard();
        ++pastedFaces;
        return S_OK;
    };
    if (popup) {
        children = std::make_unique<Controls>(pictureFails);
        // Both are needed for a popup: the interface tells a caller what the control is, and the
        // "Controls" member leads to its children.
        object.extra.push_back(kCommandBarPopup);
        object.members[L"Controls"] = fake_outlook::Object([this] { return &children->object; });
    }
}

struct Bar {
    FakeObject object;
    std::wstring name;
    long protection;
    // Every put in order, so a test can see a protection that was lifted and then put back, which
    // the final value alone would not show.
    std::vector<long> protectionPuts;
    Controls controls;
    Bar(const std::wstring& n, long p, bool* pictureFails) : name(n), protection(p), controls(pictureFails)
    {
        object.members[L"Name"] = fake_outlook::Text(&name);
        object.members[L"Protection"] = fake_outlook::Long(&protection, &protectionPuts);
        object.members[L"Controls"] = fake_outlook::Object([this] { return &controls.object; });
    }
};

struct Item {
    FakeObject object;
    std::wstring entryId;
    Item(const std::wstring& id, bool contact) : entryId(id)
    {
        object.members[L"EntryID"] = fake_outlook::Text(&entryId);
        if (contact)
            object.extra.push_back(kContactItem);
    }
};

// Outlook with one explorer: its window, folder, selection and the command bars.
struct Outlook {
    bool pictureFails = false;
    bool hasExplorer = true;
    long folderType = 2;
    // Each events interface is given to its object here; application, folder and selection send
    // none.
    FakeObject application, explorer{kExplorerEvents}, bars{kCommandBarsEvents}, folder, selection;
    std::vector<std::unique_ptr<Bar>> barList;
    std::vector<std::unique_ptr<Item>> selected;
    HWND window = nullptr;

    Outlook()
    {
        // A real window, so that its handle is valid as an owner, but created without WS_VISIBLE
        // and so not shown. The explorer answers IOleWindow only because the handle is stored in
        // it.
        window = CreateWindowExW(0, L"STATIC", L"outlook explorer", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                                 nullptr);
        explorer.window = window;
        // hasExplorer is read at each call; when it is false the getter yields null and the
        // property fails with E_FAIL.
        application.members[L"ActiveExplorer"] = fake_outlook::Object([this] { return hasExplorer ? &explorer : nullptr; });
        explorer.members[L"CommandBars"] = fake_outlook::Object([this] { return &bars; });
        explorer.members[L"CurrentFolder"] = fake_outlook::Object([this] { return &folder; });
        explorer.members[L"Selection"] = fake_outlook::Object([this] { return &selection; });
        folder.members[L"DefaultItemType"] = fake_outlook::Long(&folderType);
        selection.members[L"Count"] = [this](WORD, DISPPARAMS*, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = long(selected.size());
            return S_OK;
        };
        selection.members[L"Item"] = [this](WORD, DISPPARAMS* p, VARIANT* r) {
            const long i = p->cArgs ? p->rgvarg[0].lVal : 0;
            if (i < 1 || size_t(i) > selected.size())
                return DISP_E_BADINDEX;
            selected[size_t(i) - 1]->object.AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = &selected[size_t(i) - 1]->object;
            return S_OK;
        };
        // The order matters: menuBar() and contextMenu() take the bars by index 1 and 2, not by
        // name.
        barList.push_back(std::make_unique<Bar>(L"Standard", 0, &pictureFails));
        barList.push_back(std::make_unique<Bar>(L"Menu Bar", 5, &pictureFails));
        barList.push_back(std::make_unique<Bar>(L"Context Menu", 7, &pictureFails));
        // the first menu of the menu bar, with one command of its own
        menuBar().controls.items.push_back(std::make_unique<Control>(true, &pictureFails));
        menuBar().controls.items[0]->caption = L"&File";
        firstMenu().items.push_back(std::make_unique<Control>(false, &pictureFails));
        firstMenu().items[0]->caption = L"Open";
        bars.members[L"Count"] = [this](WORD, DISPPARAMS*, VARIANT* r) {
            r->vt = VT_I4;
            r->lVal = long(barList.size());
            return S_OK;
        };
        bars.members[L"Item"] = [this](WORD, DISPPARAMS* p, VARIANT* r) {
            const long i = p->cArgs ? p->rgvarg[0].lVal : 0;
            if (i < 1 || size_t(i) > barList.size())
                return DISP_E_BADINDEX;
            barList[size_t(i) - 1]->object.AddRef();
            r->vt = VT_DISPATCH;
            r->pdispVal = &barList[size_t(i) - 1]->object;
            return S_OK;
        };
    }
    ~Outlook() { DestroyWindow(window); }
    Bar& menuBar() { return *barList[1]; }
    Bar& contextMenu() { return *barList[2]; }
    // Relies on the popup made in the constructor staying at index 0, which Add respects because
    // it only appends.
    Controls& firstMenu() { return *menuBar().controls.items[0]->children; }
    // Null until a control with this caption has been added to the first menu, so check it before
    // passing it to Click.
    Control* syncButton() { return firstMenu().Find(L"Sync This Folder"); }
    // Fires event 1 with no arguments at the sinks advised on this control alone; other buttons
    // hear nothing, even with the same caption or tag.
    void Click(Control* control) { control->object.Fire(1); }
};

} // namespace fake_outlook
