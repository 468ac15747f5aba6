/*
 * Serves Explorer's context menu for one selected file. Initialize stores its path,
 * QueryContextMenu asks the main window for its devices and builds the submenu, and InvokeCommand
 * sends the stored path with the chosen device's address back to that window. The calls share the
 * path and the address list, whose index is the command offset. Menu bitmaps collect in the object
 * until its final release.
 */
#include "shell_context.h"

#include "main_window_link.h"
#include "menu_pictures.h"
#include "text_module.h"

#include "btshellmenu/menu_devices.h"
#include "btshellmenu/menu_selection.h"
#include "btshellmenu/resource_ids.h"
#include "main_window_records.h"

#include "atl/com_module.h"

#include <shellapi.h>

#include <memory>
#include <new>
#include <string>

namespace btshellmenu {

// {AFF81F7B-6942-40c4-AADA-7214EF7B6DD1}
const CLSID CLSID_FTShellContext = {0xAFF81F7B, 0x6942, 0x40c4, {0xAA, 0xDA, 0x72, 0x14, 0xEF, 0x7B, 0x6D, 0xD1}};

const atl::InterfaceEntry* CFTShellContext::Interfaces()
{
    // The null row ends the table, so new interfaces go above it.
    static const atl::InterfaceEntry entries[] = {
        {&IID_IShellExtInit, atl::CastTo<CFTShellContext, IShellExtInit>},
        {&IID_IContextMenu, atl::CastTo<CFTShellContext, IContextMenu>},
        {nullptr, nullptr},
    };
    return entries;
}

HRESULT CFTShellContext::Create(IUnknown* outer, REFIID iid, void** object)
{
    return atl::ComObject<CFTShellContext>::Create(outer, iid, object);
}

// A menu does not own its item bitmaps, so they have to live as long as it may be shown; they are
// freed here and not at the end of QueryContextMenu.
void CFTShellContext::FinalRelease()
{
    for (HBITMAP picture : m_pictures)
        DeleteObject(picture);
    m_pictures.clear();
}

STDMETHODIMP CFTShellContext::Initialize(PCIDLIST_ABSOLUTE, IDataObject* data, HKEY)
{
    if (!data)
        return E_INVALIDARG;
    FORMATETC format = {CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium = {};
    if (FAILED(data->GetData(&format, &medium)))
        return E_INVALIDARG;
    // Stays the answer unless every check passes, so several files, a failed lock and an
    // unacceptable path are all refused.
    HRESULT hr = E_INVALIDARG;
    if (HDROP drop = static_cast<HDROP>(GlobalLock(medium.hGlobal))) {
        if (DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0) == 1) {
            // The length excludes the terminator. The second call is told length + 1 and writes
            // its zero where the string keeps its own: a path of 10 units writes 11.
            const UINT length = DragQueryFileW(drop, 0, nullptr, 0);
            std::wstring path(length, L'\0');
            if (length)
                DragQueryFileW(drop, 0, &path[0], length + 1);
            // a longer path would be cut to the name of another file
            if (IsAcceptableSelection(path)) {
                mainwnd::WriteTextField(reinterpret_cast<uint8_t*>(m_szSelectedPath), kSelectedPathUnits, path);
                hr = S_OK;
            }
        }
        GlobalUnlock(medium.hGlobal);
    }
    ReleaseStgMedium(&medium);
    return hr;
}

// The bitmap is recorded before the menu gets it, so FinalRelease will find it. When loading fails
// the item simply stays without a picture.
void CFTShellContext::AddPicture(HMENU menu, UINT position, UINT id, COLORREF key)
{
    HBITMAP picture = LoadMenuPicture(atl::Module::Instance().Handle(), id, key);
    if (!picture)
        return;
    m_pictures.push_back(picture);
    SetMenuItemBitmaps(menu, position, MF_BYPOSITION, picture, nullptr);
}

// Creates the shared section, has the main window fill it, and adds one item per record. The
// section must exist before the fill message goes out, since the main window writes into it. False
// means the fill did not take place; the caller then removes its separator.
bool CFTShellContext::FillDevices(HMENU popup, size_t count, UINT firstCommand)
{
    const uint32_t bytes = DeviceSectionBytes(count);
    if (!bytes)
        return false;
    HANDLE section = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, bytes,
                                        kQueryDeviceMappingName);
    if (!section)
        return false;
    // another menu's section: its size and contents are not ours to read
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(section);
        return false;
    }
    // A length of 0 maps the whole section, so the view covers the `bytes` given to
    // ReadMenuDevices.
    void* view = MapViewOfFile(section, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0);
    if (!view) {
        CloseHandle(section);
        return false;
    }
    bool filled = SendBounded(m_hMainWnd, QueryDeviceMessage(), 0, QUERYDEVICE_FILL, nullptr);
    if (filled) {
        const std::vector<MenuDevice> devices = ReadMenuDevices(static_cast<const uint8_t*>(view), bytes, count);
        for (size_t i = 0; i < devices.size(); ++i) {
            const MenuDevice& device = devices[i];
            // position 0 each time: the popup lists the records in reverse order
            InsertMenuW(popup, 0, MF_BYPOSITION | MF_STRING, firstCommand + UINT(i), device.name.c_str());
            std::array<uint8_t, 6> address;
            std::copy(device.address, device.address + 6, address.begin());
            // Appended in record order although the popup shows the reverse. With records A, B, C
            // the popup reads C, B, A, yet A keeps offset 0 in both the command id and this list.
            m_deviceAddresses.push_back(address);
            AddPicture(popup, 0, PictureForClass(device.classOfDevice), RGB(0, 0, 0));
        }
    }
    UnmapViewOfFile(view);
    CloseHandle(section);
    return filled;
}

STDMETHODIMP CFTShellContext::QueryContextMenu(HMENU menu, UINT index, UINT firstCommand, UINT, UINT flags)
{
    // The host wants only the default command, for example on a double-click, and this menu adds
    // none.
    if (flags & CMF_DEFAULTONLY)
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    // Cleared before anything can fail, so an early return leaves no address of an earlier menu
    // for InvokeCommand.
    m_deviceAddresses.clear();
    m_hMainWnd = FindMainWindow();
    if (!m_hMainWnd)
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    LRESULT count = 0;
    if (!SendBounded(m_hMainWnd, QueryDeviceMessage(), 0, QUERYDEVICE_COUNT, &count) || count <= 0)
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);

    HMENU popup = CreatePopupMenu();
    if (!popup)
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    InsertMenuW(menu, index, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    if (!FillDevices(popup, size_t(count), firstCommand) || m_deviceAddresses.empty()) {
        // nothing to offer: the host menu is left as it was
        DeleteMenu(menu, index, MF_BYPOSITION);
        // Not yet attached to the host menu, so it has to be destroyed here; once inserted below,
        // it is destroyed along with that menu.
        DestroyMenu(popup);
        m_deviceAddresses.clear();
        return MAKE_HRESULT(SEVERITY_SUCCESS, 0, 0);
    }

    const std::wstring text = LoadMenuText(atl::Module::Instance().Handle(), IDS_SEND_TO_MENU);
    InsertMenuW(menu, index + 1, MF_BYPOSITION | MF_POPUP | MF_STRING, reinterpret_cast<UINT_PTR>(popup), text.c_str());
    if (menu)
        AddPicture(menu, index + 1, IDB_SEND_TO, RGB(255, 255, 255));
    InsertMenuW(menu, index + 2, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
    // The low word tells the host how many command ids were used: three devices give 3, for
    // offsets 0 to 2. The separators and the popup item take none.
    return MAKE_HRESULT(SEVERITY_SUCCESS, 0, USHORT(m_deviceAddresses.size()));
}

STDMETHODIMP CFTShellContext::InvokeCommand(CMINVOKECOMMANDINFO* info)
{
    // A verb with a non-zero high word is a pointer to a name, not an offset, and is refused.
    if (!info || !IS_INTRESOURCE(info->lpVerb))
        return E_INVALIDARG;
    const size_t offset = LOWORD(reinterpret_cast<ULONG_PTR>(info->lpVerb));
    // only the items of the last menu have an address
    if (offset >= m_deviceAddresses.size())
        return E_INVALIDARG;
    // Looked up again, because the main program may have closed or restarted since the menu was
    // built.
    HWND main = FindMainWindow();
    if (!main)
        return S_OK;
    // The nothrow form keeps an allocation failure from leaving a COM method as an exception.
    std::unique_ptr<SendToDeviceRequest> request(new (std::nothrow) SendToDeviceRequest);
    if (!request)
        return S_FALSE;
    request->clear();
    std::copy(m_deviceAddresses[offset].begin(), m_deviceAddresses[offset].end(),
              request->at(SendToDeviceRequest::kAddress));
    // Copies the field whole, terminator included; Initialize has made sure that the path fits.
    std::memcpy(request->at(SendToDeviceRequest::kPath), m_szSelectedPath, sizeof m_szSelectedPath);
    COPYDATASTRUCT copy = {MWCMD_SEND_TO_DEVICE, DWORD(sizeof *request), request->raw};
    // The outcome of the send is not passed on: S_FALSE is returned either way.
    SendBounded(main, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&copy), nullptr);
    return S_FALSE;
}

STDMETHODIMP CFTShellContext::GetCommandString(UINT_PTR offset, UINT type, UINT*, CHAR* name, UINT units)
{
    const wchar_t* text = CommandHelpText(offset);
    if (!text || !(type & (GCS_HELPTEXTA | GCS_UNICODE)) || !name || units == 0)
        return E_INVALIDARG;
    if (type & GCS_UNICODE) {
        // Cuts the text to units - 1 characters and always terminates it.
        lstrcpynW(reinterpret_cast<wchar_t*>(name), text, int(units));
        return S_OK;
    }
    // Returns 0 when the buffer is too small and may then leave it unterminated, so the last byte
    // is set to zero.
    const int written = WideCharToMultiByte(CP_THREAD_ACP, 0, text, -1, name, int(units), nullptr, nullptr);
    if (written == 0)
        name[units - 1] = 0;
    return S_OK;
}

} // namespace btshellmenu
