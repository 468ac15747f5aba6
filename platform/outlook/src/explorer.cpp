/*
 * Plays the part of Outlook's explorer for automation clients: a window with a menu, command bars,
 * a current folder, a selection and their events. The state lives in one shared ExplorerData, and
 * the COM objects are thin views made anew for each request, so two objects for the same button
 * show the same data. A member arrives by name in an object's Call, which reads or changes the
 * shared state; a change to a control rebuilds the window's menu. A menu pick, a context menu pick
 * and Execute all end in ExplorerData::Click, which calls the sinks advised on that control.
 */
#include "explorer.h"

#include "OutlookStandIn_h.h"
#include "atl/com_module.h"

#include <ocidl.h>
#include <olectl.h>

#include <memory>
#include <utility>
#include <vector>

namespace olstandin {

// The explorer's data, shared by the objects that show it.

// The sinks advised on one event source; each holds a reference until it is unadvised.
struct Sinks {
    std::vector<std::pair<DWORD, IDispatch*>> list;
    // The next cookie to give out. It counts up and is not set back when a sink is unadvised, so
    // an old cookie does not come to mean a newer sink.
    DWORD next = 1;
    Sinks() = default;
    // The destructor releases the references in the list, so a copy would release them a second
    // time.
    Sinks(const Sinks&) = delete;
    Sinks& operator=(const Sinks&) = delete;
    ~Sinks()
    {
        for (auto& s : list)
            s.second->Release();
    }
    // Calls the sinks in the order they were advised. Null `params` stands for an event without
    // arguments.
    void Fire(DISPID id, DISPPARAMS* params)
    {
        // a sink may unadvise while it is called
        const std::vector<std::pair<DWORD, IDispatch*>> now = list;
        // The list's reference goes when a sink unadvises, so this one keeps the sink alive until
        // its own call is over. A sink that an earlier one unadvises in the same round is
        // therefore still called.
        for (auto& s : now)
            s.second->AddRef();
        DISPPARAMS none = {};
        for (auto& s : now) {
            // The result is ignored, so a sink that fails does not keep the event from the next
            // one.
            s.second->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, params ? params : &none, nullptr, nullptr, nullptr);
            s.second->Release();
        }
    }
};

// Declared ahead because a control holds a list and a list holds controls.
struct ControlData;
struct ControlList {
    std::vector<std::shared_ptr<ControlData>> items;
};

const long kButton = 1; // msoControlButton
const long kPopup = 10; // msoControlPopup

// The state of one button or popup, shared by the ControlObjects that show it. It owns a bitmap,
// so it cannot be copied.
struct ControlData {
    long type = kButton;
    std::wstring caption, tag;
    long priority = 0, style = 0;
    bool visible = true;
    HBITMAP face = nullptr; // the stand-in's own copy
    // A button has a list too, an empty one, so the code that reads it needs no null check.
    std::shared_ptr<ControlList> children = std::make_shared<ControlList>(); // a popup's
    // Held apart from the control, so that Click can keep the sinks alive even if a sink causes
    // the control to go.
    std::shared_ptr<Sinks> clicks = std::make_shared<Sinks>();
    ControlData() = default;
    ControlData(const ControlData&) = delete;
    ControlData& operator=(const ControlData&) = delete;
    ~ControlData()
    {
        if (face)
            DeleteObject(face);
    }
    // Keeps a copy, so the caller may free its own bitmap afterwards. The old face is deleted
    // first, so `bitmap` must not be this control's own face. If the copy fails, the control is
    // left without a face. The menu refers to the old bitmap until RefreshMenu is called.
    void KeepFace(HBITMAP bitmap)
    {
        if (face)
            DeleteObject(face);
        face = static_cast<HBITMAP>(CopyImage(bitmap, IMAGE_BITMAP, 0, 0, 0));
    }
};

struct BarData {
    std::wstring name;
    long protection = 0;
    std::shared_ptr<ControlList> controls = std::make_shared<ControlList>();
};

// Must be owned by a shared_ptr, because Click calls shared_from_this; ActiveExplorer creates it
// that way.
struct ExplorerData : std::enable_shared_from_this<ExplorerData> {
    std::shared_ptr<StoreState> state;
    HWND window = nullptr;
    HMENU menu = nullptr;
    int folder = 6; // Outlook opens on the inbox
    std::vector<std::shared_ptr<ItemData>> selection;
    // Filled in the constructor and not resized after it, which is what lets a BarObject refer to
    // its bar by index.
    std::vector<BarData> bars;
    std::shared_ptr<Sinks> events = std::make_shared<Sinks>(), barEvents = std::make_shared<Sinks>();
    // Menu id n is commands[n - 1]. The list is rebuilt together with the menu, so an id holds
    // until the next RefreshMenu.
    std::vector<std::shared_ptr<ControlData>> commands; // the menu's command ids, 1 first

    explicit ExplorerData(std::shared_ptr<StoreState> s);
    ExplorerData(const ExplorerData&) = delete;
    ExplorerData& operator=(const ExplorerData&) = delete;
    ~ExplorerData();
    // The "Menu Bar" again as the window's menu, after any change of a control.
    void RefreshMenu();
    void Append(HMENU menu, const std::shared_ptr<ControlData>& control, std::vector<std::shared_ptr<ControlData>>& ids);
    // The context menu at (x, y) with the faces; a pick fires the control's Click.
    void ShowPopup(const BarData& bar, int x, int y);
    void Click(const std::shared_ptr<ControlData>& control);
};

namespace {

const wchar_t kWindowClass[] = L"OutlookStandInExplorer";

LRESULT CALLBACK ExplorerProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The create call passes the ExplorerData, which is stored here for later messages. A message
    // that comes before this one finds a null pointer, as does one that comes after the destructor
    // has cleared it.
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(window, GWLP_USERDATA,
                          LONG_PTR(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* data = reinterpret_cast<ExplorerData*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    // A high word of 0 marks a pick from a menu.
    if (message == WM_COMMAND && HIWORD(wParam) == 0 && data) {
        const size_t id = LOWORD(wParam);
        if (id >= 1 && id <= data->commands.size()) {
            // A pick comes from the message loop, so the lock is taken here before the sinks run.
            // The mutex is recursive, so a sink that calls back on this thread can take it again.
            std::lock_guard<std::recursive_mutex> hold(data->state->Lock());
            data->Click(data->commands[id - 1]);
        }
        return 0;
    }
    // Returning here keeps DefWindowProcW from destroying the window while ExplorerData still
    // holds its handle.
    if (message == WM_CLOSE)
        return 0; // the explorer goes with its application
    return DefWindowProcW(window, message, wParam, lParam);
}

} // namespace

ExplorerData::ExplorerData(std::shared_ptr<StoreState> s) : state(std::move(s))
{
    const HINSTANCE module = atl::Module::Instance().Handle();
    WNDCLASSW windowClass = {};
    windowClass.lpfnWndProc = ExplorerProcedure;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = kWindowClass;
    RegisterClassW(&windowClass); // fails harmlessly once registered
    // Created without WS_VISIBLE, so it stays hidden until Display or a context menu shows it. If
    // creation fails, `window` is null, and RefreshMenu and ShowPopup then do nothing.
    window = CreateWindowExW(0, kWindowClass, L"Inbox - Outlook", WS_OVERLAPPEDWINDOW, 0, 0, 640, 400, nullptr, nullptr,
                             module, this);
    // The order matters: RefreshMenu takes the menu bar from index 1, which automation callers
    // reach as item 2.
    bars.resize(3);
    bars[0].name = L"Standard";
    bars[1].name = L"Menu Bar";
    bars[1].protection = 5;
    bars[2].name = L"Context Menu";
    bars[2].protection = 7;
    // Gives the menu bar a File popup holding one Open button, so a caller finds a menu there
    // before it has added anything.
    auto file = std::make_shared<ControlData>();
    file->type = kPopup;
    file->caption = L"&File";
    auto open = std::make_shared<ControlData>();
    open->caption = L"Open";
    file->children->items.push_back(open);
    bars[1].controls->items.push_back(file);
    // Has to follow the creation of the window and the bars, since it reads both.
    RefreshMenu();
}

ExplorerData::~ExplorerData()
{
    if (window) {
        // Cleared first, so that the messages sent during DestroyWindow do not reach an object
        // that is being destroyed. DestroyWindow also destroys the window's menu, and it works
        // just on the thread that created the window.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    if (menu && !window)
        DestroyMenu(menu);
}

// Adds a control to `target`, and a popup's children with it. Buttons get ids in the order they
// are met and popups get none: with File holding Open, followed by a button Sync, Open is 1 and
// Sync is 2. `ids` receives the buttons, so that a picked id leads back to its control.
void ExplorerData::Append(HMENU target, const std::shared_ptr<ControlData>& control,
                          std::vector<std::shared_ptr<ControlData>>& ids)
{
    // A hidden popup hides its children as well, and they take no ids.
    if (!control->visible)
        return;
    if (control->type == kPopup) {
        HMENU sub = CreatePopupMenu();
        for (auto& child : control->children->items)
            Append(sub, child, ids);
        // From here on the submenu belongs to `target` and is destroyed along with it.
        AppendMenuW(target, MF_POPUP | MF_STRING, UINT_PTR(sub), control->caption.c_str());
        return;
    }
    // Pushed before the size is read, so the first id is 1. That leaves 0 for "nothing picked" in
    // ShowPopup.
    ids.push_back(control);
    MENUITEMINFOW item = {};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STRING | (control->face ? MIIM_BITMAP : 0);
    item.wID = UINT(ids.size());
    item.dwTypeData = const_cast<wchar_t*>(control->caption.c_str());
    // The item refers to the bitmap that the control keeps, not to a copy, so the menu has to be
    // rebuilt after KeepFace has replaced it.
    item.hbmpItem = control->face;
    // Position -1, counted by position, puts the item at the end.
    InsertMenuItemW(target, UINT(-1), TRUE, &item);
}

// Builds a whole new menu and swaps it in, so captions, faces, visibility and ids come from one
// pass over the controls.
void ExplorerData::RefreshMenu()
{
    if (!window)
        return;
    // Append takes the ids from the length of this list, so it has to start empty for the ids to
    // match the new menu.
    commands.clear();
    HMENU fresh = CreateMenu();
    for (auto& control : bars[1].controls->items)
        Append(fresh, control, commands);
    SetMenu(window, fresh); // the window destroys its menu, not the one it replaces
    if (menu)
        DestroyMenu(menu);
    menu = fresh;
}

// Shows the bar's controls as a context menu and does not return before the menu is closed and the
// click, if there was one, has been handled.
void ExplorerData::ShowPopup(const BarData& bar, int x, int y)
{
    if (!window)
        return;
    // Numbered apart from `commands`, as this menu has ids of its own that also begin at 1. The
    // list keeps the controls alive while the menu is open.
    std::vector<std::shared_ptr<ControlData>> ids;
    HMENU popup = CreatePopupMenu();
    for (auto& control : bar.controls->items)
        Append(popup, control, ids);
    // Outlook's context menus come from its visible explorer
    ShowWindow(window, SW_SHOW);
    // Windows wants the owner in the foreground, or the menu would stay open when the user clicks
    // elsewhere.
    SetForegroundWindow(window);
    // TPM_RETURNCMD hands the id back here. As a WM_COMMAND it would be looked up in `commands`,
    // where the same number means a control of the menu bar. The result is 0 when the menu is
    // dismissed.
    const UINT picked = UINT(TrackPopupMenuEx(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD | TPM_NONOTIFY, x, y,
                                              window, nullptr));
    DestroyMenu(popup);
    if (picked >= 1 && picked <= ids.size())
        Click(ids[picked - 1]);
}

namespace {

// An object that sends one events interface to the sinks in `sinks`.
class SourceObject : public DispObject, public IConnectionPointContainer {
public:
    // `sinks` belongs to the shared data and not to this object, so the objects made for one
    // control offer the same list.
    SourceObject(std::shared_ptr<StoreState> state, const IID& primary, const IID& events, std::shared_ptr<Sinks> sinks)
        : DispObject(std::move(state), primary), events_(events), sinks_(std::move(sinks))
    {
    }
    // Both bases bring in the IUnknown methods; these three send either path to the single
    // reference count in DispObject.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return DispObject::QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return DispObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DispObject::Release(); }
    STDMETHODIMP EnumConnectionPoints(IEnumConnectionPoints**) override { return E_NOTIMPL; }
    STDMETHODIMP FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

protected:
    // Adds the connection point container to the interfaces that DispObject answers for itself.
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (!IsEqualIID(iid, IID_IConnectionPointContainer))
            return E_NOINTERFACE;
        *object = static_cast<IConnectionPointContainer*>(this);
        AddRef();
        return S_OK;
    }

private:
    IID events_;
    // Outlives this object while the explorer's data does, so a client that advises on a button
    // and then lets the button object go still gets its clicks.
    std::shared_ptr<Sinks> sinks_;
    friend class EventPoint;
};

// The way to a source's sinks for a client that wants its events. It holds no sinks itself.
class EventPoint final : public IConnectionPoint {
public:
    // Keeps the source alive as long as the point. The source holds no reference back, so the two
    // do not keep each other alive.
    EventPoint(SourceObject* source) : source_(source) { source_->AddRef(); }
    ~EventPoint() { source_->Release(); }
    EventPoint(const EventPoint&) = delete;
    EventPoint& operator=(const EventPoint&) = delete;

    STDMETHODIMP QueryInterface(REFIID iid, void** object) override
    {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IConnectionPoint))
            return E_NOINTERFACE;
        *object = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ULONG(InterlockedIncrement(&refs_)); }
    STDMETHODIMP_(ULONG) Release() override
    {
        // The count goes into a local because the object may be gone by the time it is returned.
        const LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return ULONG(left);
    }
    STDMETHODIMP GetConnectionInterface(IID* iid) override
    {
        if (!iid)
            return E_POINTER;
        *iid = source_->events_;
        return S_OK;
    }
    STDMETHODIMP GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container)
            return E_POINTER;
        *container = source_;
        source_->AddRef();
        return S_OK;
    }
    // Takes a sink that answers IDispatch, since Fire calls sinks through Invoke; others are
    // turned away with CONNECT_E_CANNOTCONNECT.
    STDMETHODIMP Advise(IUnknown* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_POINTER;
        IDispatch* dispatch = nullptr;
        if (FAILED(sink->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))))
            return CONNECT_E_CANNOTCONNECT;
        Sinks& sinks = *source_->sinks_;
        *cookie = sinks.next++;
        // The reference gained from QueryInterface passes to the list and is given up in Unadvise
        // or by the destructor of Sinks.
        sinks.list.emplace_back(*cookie, dispatch);
        return S_OK;
    }
    STDMETHODIMP Unadvise(DWORD cookie) override
    {
        auto& list = source_->sinks_->list;
        for (auto it = list.begin(); it != list.end(); ++it)
            if (it->first == cookie) {
                IDispatch* sink = it->second;
                // Taken out of the list before it is released, because Release may run the sink's
                // own code, which could come back to this list and spoil the iterator.
                list.erase(it);
                sink->Release();
                return S_OK;
            }
        return CONNECT_E_NOCONNECTION;
    }
    STDMETHODIMP EnumConnections(IEnumConnections**) override { return E_NOTIMPL; }

private:
    SourceObject* source_;
    // Starts at 1, the reference that the caller of FindConnectionPoint receives.
    volatile LONG refs_ = 1;
};

STDMETHODIMP SourceObject::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point)
        return E_POINTER;
    *point = nullptr;
    if (!IsEqualIID(iid, events_))
        return CONNECT_E_NOCONNECTION;
    *point = new EventPoint(this);
    return S_OK;
}

// Reads argument `n` as a long, converting where COM can, so the text "12" gives 12. An argument
// left out arrives missing or as VT_ERROR and gives false. `value` is then unchanged, which
// callers use to keep a default.
bool LongArgument(DISPPARAMS* params, UINT n, long& value)
{
    VARIANT* arg = ArgumentAt(params, n);
    VARIANT converted;
    VariantInit(&converted);
    if (!arg || arg->vt == VT_ERROR || FAILED(VariantChangeType(&converted, arg, 0, VT_I4)))
        return false;
    value = converted.lVal;
    return true;
}

// The EntryID a caller's folder or item answers by name.
bool EntryIdOf(VARIANT* arg, std::wstring& id)
{
    // Takes nothing but an object; an EntryID passed directly as text is refused.
    if (!arg || arg->vt != VT_DISPATCH || !arg->pdispVal)
        return false;
    LPOLESTR name = const_cast<LPOLESTR>(L"EntryID");
    DISPID dispid = DISPID_UNKNOWN;
    // Asks by name, so the object need not come from this program; having an EntryID property is
    // enough.
    if (FAILED(arg->pdispVal->GetIDsOfNames(IID_NULL, &name, 1, 0, &dispid)))
        return false;
    DISPPARAMS none = {};
    VARIANT value;
    VariantInit(&value);
    // A value of another type is cleared and refused, not converted.
    if (FAILED(arg->pdispVal->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &value, nullptr, nullptr)) ||
        value.vt != VT_BSTR) {
        VariantClear(&value);
        return false;
    }
    // Copied by its stored length, before the variant that owns the string is cleared.
    id.assign(value.bstrVal, SysStringLen(value.bstrVal));
    VariantClear(&value);
    return true;
}

// `result` is null when the caller does not want the value. It is initialised and not cleared, so
// it must not hold a value that still needs freeing.
HRESULT AnswerBool(VARIANT* result, bool value)
{
    if (result) {
        VariantInit(result);
        result->vt = VT_BOOL;
        result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
    }
    return S_OK;
}

// Takes a string and converts nothing, so a number gives a type mismatch. A null BSTR counts as
// the empty string, as is usual in COM.
HRESULT TextPut(DISPPARAMS* params, std::wstring& text)
{
    VARIANT* arg = ArgumentAt(params, 0);
    if (!arg || arg->vt != VT_BSTR)
        return DISP_E_TYPEMISMATCH;
    text.assign(arg->bstrVal ? arg->bstrVal : L"", arg->bstrVal ? SysStringLen(arg->bstrVal) : 0);
    return S_OK;
}

// Each of the two classes creates objects of the other, so this one is declared ahead and
// ControlObject::Call is defined after both.
class ControlsObject;

// A button or a popup of a command bar.
class ControlObject final : public SourceObject {
public:
    // The interface is chosen from the control's type, which therefore has to be set before the
    // object is made. The base is initialised before `control` is moved into the member, so it can
    // still be read here.
    ControlObject(std::shared_ptr<StoreState> state, std::shared_ptr<ExplorerData> explorer,
                  std::shared_ptr<ControlData> control)
        : SourceObject(std::move(state), control->type == kPopup ? DIID_CommandBarPopup : DIID__CommandBarButton,
                       DIID__CommandBarButtonEvents, control->clicks),
          explorer_(std::move(explorer)), control_(std::move(control))
    {
    }

protected:
    HRESULT Call(const std::wstring& name, CallKind kind, DISPPARAMS* params, VARIANT* result, VARTYPE) override;

private:
    std::shared_ptr<ExplorerData> explorer_;
    std::shared_ptr<ControlData> control_;
};

// A view of one list of controls, either a bar's or a popup's. It changes the shared list
// directly, so other views of that list see an added control at once.
class ControlsObject final : public DispObject {
public:
    ControlsObject(std::shared_ptr<StoreState> state, std::shared_ptr<ExplorerData> explorer,
                   std::shared_ptr<ControlList> list)
        : DispObject(std::move(state), DIID_CommandBarControls), explorer_(std::move(explorer)), list_(std::move(list))
    {
    }

protected:
    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE) override
    {
        if (name == L"Count")
            return AnswerLong(result, long(list_->items.size()));
        if (name == L"Item") {
            long index = 0;
            if (!LongArgument(params, 0, index))
                return DISP_E_TYPEMISMATCH;
            // Items count from 1, so with two controls 1 and 2 are valid, while 0 and 3 are
            // refused.
            if (index < 1 || size_t(index) > list_->items.size())
                return E_INVALIDARG;
            return AnswerObject(result, new ControlObject(state_, explorer_, list_->items[size_t(index) - 1]));
        }
        if (name == L"Add") {
            long type = kButton;
            // A type left out means a button. One that is given but is not a number is an error
            // and does not fall back to the default.
            if (ArgumentAt(params, 0) && ArgumentAt(params, 0)->vt != VT_ERROR && !LongArgument(params, 0, type))
                return DISP_E_TYPEMISMATCH;
            if (type != kButton && type != kPopup)
                return E_INVALIDARG;
            auto control = std::make_shared<ControlData>();
            control->type = type;
            // The new control goes at the end. It is visible and has no caption yet, and the menu
            // is rebuilt with it straight away.
            list_->items.push_back(control);
            explorer_->RefreshMenu();
            return AnswerObject(result, new ControlObject(state_, explorer_, control));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<ExplorerData> explorer_;
    std::shared_ptr<ControlList> list_;
};

// Handles reads and writes by one name. The reads return from their branch, so what reaches the
// end is a change or a PasteFace, and the menu is rebuilt there.
HRESULT ControlObject::Call(const std::wstring& name, CallKind kind, DISPPARAMS* params, VARIANT* result, VARTYPE)
{
    ControlData& c = *control_;
    const bool put = kind == CallKind::Put;
    HRESULT hr = S_OK;
    if (name == L"Caption" || name == L"Tag") {
        // A reference to the shared text, so TextPut below writes straight into the control's
        // data.
        std::wstring& text = name == L"Caption" ? c.caption : c.tag;
        if (!put)
            return AnswerText(result, text);
        hr = TextPut(params, text);
    } else if (name == L"Priority" || name == L"Style") {
        long& value = name == L"Priority" ? c.priority : c.style;
        if (!put)
            return AnswerLong(result, value);
        // On failure the old value stays, because LongArgument writes to it just when the
        // conversion worked.
        if (!LongArgument(params, 0, value))
            return DISP_E_TYPEMISMATCH;
    } else if (name == L"Visible") {
        if (!put)
            return AnswerBool(result, c.visible);
        VARIANT* arg = ArgumentAt(params, 0);
        VARIANT converted;
        VariantInit(&converted);
        if (!arg || FAILED(VariantChangeType(&converted, arg, 0, VT_BOOL)))
            return DISP_E_TYPEMISMATCH;
        c.visible = converted.boolVal != VARIANT_FALSE;
    } else if (name == L"Type") {
        return AnswerLong(result, c.type);
    } else if (name == L"Controls") {
        // For a button this is an empty collection and not an error.
        return AnswerObject(result, new ControlsObject(state_, explorer_, c.children));
    } else if (name == L"Picture" && !put) {
        // a copy of the face, the caller's picture
        HBITMAP copy = c.face ? static_cast<HBITMAP>(CopyImage(c.face, IMAGE_BITMAP, 0, 0, 0)) : nullptr;
        if (!copy)
            return E_FAIL;
        PICTDESC description = {};
        description.cbSizeofstruct = sizeof description;
        description.picType = PICTYPE_BITMAP;
        description.bmp.hbitmap = copy;
        IDispatch* picture = nullptr;
        // TRUE gives the copy to the picture object, which deletes it when it goes. If the call
        // fails, the copy still belongs here and is deleted below.
        hr = OleCreatePictureIndirect(&description, IID_IPictureDisp, TRUE, reinterpret_cast<void**>(&picture));
        if (FAILED(hr)) {
            DeleteObject(copy);
            return hr;
        }
        return AnswerObject(result, picture);
    } else if (name == L"Picture") {
        VARIANT* arg = ArgumentAt(params, 0);
        IPicture* picture = nullptr;
        if (!arg || arg->vt != VT_DISPATCH || !arg->pdispVal ||
            FAILED(arg->pdispVal->QueryInterface(IID_IPicture, reinterpret_cast<void**>(&picture))))
            return DISP_E_TYPEMISMATCH;
        OLE_HANDLE handle = 0;
        short type = PICTYPE_NONE;
        picture->get_Type(&type);
        // Other kinds of picture, such as icons and metafiles, are refused, as a face is kept as a
        // bitmap.
        hr = type == PICTYPE_BITMAP ? picture->get_Handle(&handle) : E_INVALIDARG;
        if (SUCCEEDED(hr))
            c.KeepFace(reinterpret_cast<HBITMAP>(uintptr_t(handle)));
        // Released after KeepFace has copied the bitmap, since the handle belongs to the picture.
        picture->Release();
    } else if (name == L"PasteFace") {
        // Office takes the face from the clipboard's bitmap
        if (!OpenClipboard(explorer_->window))
            return E_FAIL;
        // The clipboard owns this handle: it is copied before CloseClipboard and not deleted here.
        HBITMAP bitmap = static_cast<HBITMAP>(GetClipboardData(CF_BITMAP));
        if (bitmap)
            c.KeepFace(bitmap);
        CloseClipboard();
        if (!bitmap)
            return E_FAIL;
    } else if (name == L"Execute") {
        // Takes the same path as a pick from the menu, so a sink cannot tell the two apart.
        explorer_->Click(control_);
        return S_OK;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }
    // Reading a Picture has already returned, so that name stands here for a new face. PasteFace
    // is a method call and not a put, so it has to be named.
    if (put || name == L"Picture" || name == L"PasteFace")
        explorer_->RefreshMenu();
    return hr;
}

// A view of one command bar, held as an index into the explorer's bars.
class BarObject final : public DispObject {
public:
    BarObject(std::shared_ptr<StoreState> state, std::shared_ptr<ExplorerData> explorer, size_t bar)
        : DispObject(std::move(state), DIID_CommandBar), explorer_(std::move(explorer)), bar_(bar)
    {
    }

protected:
    HRESULT Call(const std::wstring& name, CallKind kind, DISPPARAMS* params, VARIANT* result, VARTYPE) override
    {
        BarData& bar = explorer_->bars[bar_];
        if (name == L"Name")
            return AnswerText(result, bar.name);
        if (name == L"Protection") {
            if (kind != CallKind::Put)
                return AnswerLong(result, bar.protection);
            return LongArgument(params, 0, bar.protection) ? S_OK : DISP_E_TYPEMISMATCH;
        }
        if (name == L"Controls")
            return AnswerObject(result, new ControlsObject(state_, explorer_, bar.controls));
        if (name == L"ShowPopup") {
            POINT at = {};
            GetCursorPos(&at);
            // The cursor's position is the default. A coordinate that is left out or cannot be
            // converted keeps it, so the results of the two calls below are ignored.
            long x = at.x, y = at.y;
            LongArgument(params, 0, x);
            LongArgument(params, 1, y);
            explorer_->ShowPopup(bar, int(x), int(y));
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<ExplorerData> explorer_;
    size_t bar_;
};

// The collection of command bars, and the source of the update event that Activate fires.
class BarsObject final : public SourceObject {
public:
    BarsObject(std::shared_ptr<StoreState> state, std::shared_ptr<ExplorerData> explorer)
        : SourceObject(std::move(state), DIID__CommandBars, DIID__CommandBarsEvents, explorer->barEvents),
          explorer_(std::move(explorer))
    {
    }

protected:
    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE) override
    {
        const std::vector<BarData>& bars = explorer_->bars;
        if (name == L"Count")
            return AnswerLong(result, long(bars.size()));
        if (name == L"Item") {
            // by position or by name, as Office's
            VARIANT* arg = ArgumentAt(params, 0);
            // A string is compared with the names exactly, case included, and is not tried as a
            // number: "2" looks for a bar of that name.
            if (arg && arg->vt == VT_BSTR) {
                for (size_t i = 0; i < bars.size(); ++i)
                    if (arg->bstrVal && bars[i].name == arg->bstrVal)
                        return AnswerObject(result, new BarObject(state_, explorer_, i));
                return E_INVALIDARG;
            }
            long index = 0;
            if (!LongArgument(params, 0, index))
                return DISP_E_TYPEMISMATCH;
            if (index < 1 || size_t(index) > bars.size())
                return E_INVALIDARG;
            return AnswerObject(result, new BarObject(state_, explorer_, size_t(index) - 1));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<ExplorerData> explorer_;
};

// Reads the explorer's selection at each call and keeps no copy, so a client that holds on to this
// object sees later changes.
class SelectionObject final : public DispObject {
public:
    SelectionObject(std::shared_ptr<StoreState> state, std::shared_ptr<ExplorerData> explorer)
        : DispObject(std::move(state), DIID_Selection), explorer_(std::move(explorer))
    {
    }

protected:
    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE) override
    {
        const auto& selected = explorer_->selection;
        if (name == L"Count")
            return AnswerLong(result, long(selected.size()));
        if (name == L"Item") {
            long index = 0;
            if (!LongArgument(params, 0, index))
                return DISP_E_TYPEMISMATCH;
            if (index < 1 || size_t(index) > selected.size())
                return E_INVALIDARG;
            return AnswerObject(result, NewItemObject(state_, selected[size_t(index) - 1]));
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<ExplorerData> explorer_;
};

// The explorer as a client sees it. It adds IOleWindow, through which a client can get the
// window's handle.
class ExplorerObject final : public SourceObject, public IOleWindow {
public:
    ExplorerObject(std::shared_ptr<StoreState> state, std::shared_ptr<ExplorerData> explorer)
        : SourceObject(std::move(state), DIID__Explorer, DIID_ExplorerEvents, explorer->events),
          explorer_(std::move(explorer))
    {
    }
    // Overridden again because IOleWindow brings in another set of the IUnknown methods.
    STDMETHODIMP QueryInterface(REFIID iid, void** object) override { return DispObject::QueryInterface(iid, object); }
    STDMETHODIMP_(ULONG) AddRef() override { return DispObject::AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return DispObject::Release(); }
    STDMETHODIMP GetWindow(HWND* window) override
    {
        if (!window)
            return E_POINTER;
        *window = explorer_->window;
        // The handle is null when the window could not be created, which is reported as a failure.
        return *window ? S_OK : E_FAIL;
    }
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

protected:
    HRESULT QueryOther(REFIID iid, void** object) override
    {
        if (IsEqualIID(iid, IID_IOleWindow)) {
            *object = static_cast<IOleWindow*>(this);
            AddRef();
            return S_OK;
        }
        // What is not IOleWindow goes on to SourceObject, which answers for the connection points.
        return SourceObject::QueryOther(iid, object);
    }

    HRESULT Call(const std::wstring& name, CallKind, DISPPARAMS* params, VARIANT* result, VARTYPE) override
    {
        ExplorerData& e = *explorer_;
        if (name == L"CommandBars")
            return AnswerObject(result, new BarsObject(state_, explorer_));
        if (name == L"CurrentFolder")
            return AnswerObject(result, NewFolderObject(state_, e.folder));
        if (name == L"Selection")
            return AnswerObject(result, new SelectionObject(state_, explorer_));
        if (name == L"Caption")
            return AnswerText(result, L"Folder " + std::to_wstring(e.folder) + L" - Outlook");
        if (name == L"SelectFolder") {
            std::wstring id;
            // 0 stands both for an argument without an EntryID and for an id that no folder has.
            const int folder = EntryIdOf(ArgumentAt(params, 0), id) ? state_->FolderWithEntryId(id) : 0;
            if (!folder)
                return E_INVALIDARG;
            e.folder = folder;
            // The selection belongs to the folder just left. Folder and selection are both changed
            // before the event, so a sink that asks for them gets the new state.
            e.selection.clear();
            e.events->Fire(0xF002, nullptr); // FolderSwitch
            return S_OK;
        }
        if (name == L"AddToSelection") {
            std::wstring id;
            std::shared_ptr<ItemData> item = EntryIdOf(ArgumentAt(params, 0), id) ? state_->FindItem(id) : nullptr;
            // Items can be selected in the current folder and nowhere else, which keeps the
            // selection within one folder.
            if (!item || item->folder != e.folder)
                return E_INVALIDARG;
            // There is no check for duplicates: an item added twice counts twice.
            e.selection.push_back(item);
            e.events->Fire(0xF007, nullptr); // SelectionChange
            return S_OK;
        }
        if (name == L"ClearSelection") {
            e.selection.clear();
            // Fired even when the selection was already empty.
            e.events->Fire(0xF007, nullptr);
            return S_OK;
        }
        if (name == L"Display") {
            ShowWindow(e.window, SW_SHOW);
            return S_OK;
        }
        if (name == L"Activate") {
            e.barEvents->Fire(1, nullptr); // OnUpdate
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }

private:
    std::shared_ptr<ExplorerData> explorer_;
};

} // namespace

// Tells the sinks of a control that it was clicked, whether from the menu, a context menu or
// Execute. `control` may refer into `commands`, which a sink can cause to be rebuilt, so it is not
// used after Fire.
void ExplorerData::Click(const std::shared_ptr<ControlData>& control)
{
    // A reference of its own, so the sinks last through the call even if the control is dropped by
    // one of them.
    const std::shared_ptr<Sinks> sinks = control->clicks;
    VARIANT args[2];
    VARIANT_BOOL cancel = VARIANT_FALSE;
    VariantInit(&args[0]);
    // DISPPARAMS holds the arguments last to first: the by-reference cancel flag is the second
    // parameter and the button in args[1] is the first.
    args[0].vt = VT_BYREF | VT_BOOL;
    args[0].pboolVal = &cancel;
    VariantInit(&args[1]);
    args[1].vt = VT_DISPATCH;
    args[1].pdispVal = new ControlObject(state, shared_from_this(), control);
    DISPPARAMS params = {args, nullptr, 2, 0};
    sinks->Fire(1, &params);
    // Gives up the reference made above; a sink that wants to keep the button has to add one of
    // its own.
    args[1].pdispVal->Release();
}

// Gives the caller a new explorer object over the data in `kept`. The first call fills `kept` and
// later calls reuse it, so the folder, selection, bars and sinks carry over from one object to the
// next.
IDispatch* ActiveExplorer(const std::shared_ptr<StoreState>& state, std::shared_ptr<ExplorerData>& kept)
{
    if (!kept)
        kept = std::make_shared<ExplorerData>(state);
    return new ExplorerObject(state, kept);
}

} // namespace olstandin
