#pragma once
// CNSFShellView: the view Explorer shows for the folder. One "NSFViewClass" window with the
// list beside the task pane (whose host it is); the link to the main program (MainLink) works
// through it.

#include "btfolder/folder_view_state.h"
#include "btfolder/item_ids.h"
#include "btfolder/list_rows.h"
#include "btfolder/main_link.h"
#include "nsf_data_object.h"
#include "task_pane_contents.h"
#include "view_link_window.h"

#include "atl/com_object.h"

#include <windows.h>
#include <docobj.h>
#include <shlobj.h>

#include <memory>
#include <string>

namespace btfolder {

class CMyVirtualFolder;

// The list's presentations as the view stores them.
enum ListStyle : int { LISTSTYLE_LARGE = 0, LISTSTYLE_DETAILS = 1, LISTSTYLE_SMALL = 2, LISTSTYLE_LIST = 3 };
constexpr DWORD kListWindowStyle = 0x5001024C;
constexpr int kListControlId = 123;
constexpr const wchar_t* kViewSettingsKey = L"SOFTWARE\\Veltora\\QXE";
constexpr const wchar_t* kFolderParsingName = L"::{B9AF185E-1276-4BC7-936B-692E16B1AD4A}";

// The view's commands beyond the link's.
enum : uint32_t {
    VIEWCMD_SET_STYLE = 32783,
    VIEWCMD_OPEN = 32793,
    VIEWCMD_OPEN_TOO = 32794,
    VIEWCMD_NOTHING = 10639,
    VIEWCMD_SHOW_MAIN = 10640,
    VIEWCMD_FILE_PROPERTIES = 10642,
    VIEWCMD_STYLE_LIST = 20003,
    VIEWCMD_STYLE_SMALL = 20000,
    VIEWCMD_STYLE_LARGE = 20001,
    VIEWCMD_STYLE_DETAIL = 20002,
    VIEWMSG_FILE_PROPERTIES = 19,
    VIEWMSG_SELECT_ALL = 21,
};

class ViewLinkHost;
class CShellProgress;

class CNSFShellView : public IShellView,
                      public IOleCommandTarget,
                      public FolderViewState,
                      public TaskPaneHost,
                      public atl::ObjectRootBase {
public:
    static const atl::InterfaceEntry* Interfaces();
    // The folder's view creator: a view made and initialised with the folder.
    static HRESULT Create(CMyVirtualFolder* folder, const uint8_t* ownIdentifier, REFIID iid, void** view,
                          FolderViewState** state);
    // The class object's creator: a view without a folder, aggregatable; its window cannot be
    // made until it is initialised.
    static HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object);

    // Takes the folder (kept with a reference) and a copy of its identifier list; E_FAIL
    // without a folder.
    HRESULT Initialize(CMyVirtualFolder* folder, const uint8_t* location);
    // IOleWindow
    STDMETHODIMP GetWindow(HWND* window) override;
    STDMETHODIMP ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    // IShellView
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }
    STDMETHODIMP EnableModeless(BOOL) override { return E_NOTIMPL; }
    STDMETHODIMP UIActivate(UINT state) override;
    STDMETHODIMP Refresh() override;
    STDMETHODIMP CreateViewWindow(IShellView* previous, LPCFOLDERSETTINGS settings, IShellBrowser* browser,
                                  RECT* rect, HWND* window) override;
    STDMETHODIMP DestroyViewWindow() override;
    STDMETHODIMP GetCurrentInfo(LPFOLDERSETTINGS settings) override;
    STDMETHODIMP AddPropertySheetPages(DWORD, LPFNSVADDPROPSHEETPAGE, LPARAM) override { return E_NOTIMPL; }
    STDMETHODIMP SaveViewState() override;
    STDMETHODIMP SelectItem(PCUITEMID_CHILD, SVSIF) override { return E_NOTIMPL; }
    STDMETHODIMP GetItemObject(UINT, REFIID, void** out) override;
    // IOleCommandTarget
    STDMETHODIMP QueryStatus(const GUID* group, ULONG count, OLECMD* commands, OLECMDTEXT*) override;
    STDMETHODIMP Exec(const GUID* group, DWORD id, DWORD option, VARIANT*, VARIANT*) override;

    // What the link asks of the view (through ViewLinkHost).
    uintptr_t LookUpMainWindow();
    void ShowMessage(uint32_t textId, uint32_t captionId, uint32_t style, const std::vector<std::wstring>& args);
    ViewLevel Level() const;
    std::wstring FolderText() const;
    std::wstring PathText() const;
    std::vector<std::wstring> SelectedLabels() const;
    // The name of row `index`: its identifier's, which the label only shows (a large-picture
    // label is shortened with "..."); the label for a row without one.
    std::wstring RowName(int index) const;
    // Empties the list, fills it again and resets the search entry.
    void RefreshContents() override;
    void Refill();
    // Sorts the rows by the module-wide device order (key and direction).
    void SortByDeviceOrder();
    // Sorts the rows through CompareItems: column 0 to 3, ascending 1 or descending 0.
    void SortList(int column, int ascending);
    // A button went down on the list: the selected device is remembered and its row kept selected.
    void OnListButtonDown();
    void RemoveDeviceRow(const std::wstring& addressText);
    void SetSearchMenuEntry(bool searching);
    void CloseProgress();
    void GoToDesktop();
    // Asks for the root by a message the view posts to itself (one at a time), handled first by
    // its window procedure: the calls that find the device or the main window gone can run
    // inside Explorer's CreateViewWindow. The root asks nothing while no main window is found:
    // the new root's own check would ask again, without end.
    void RequestRoot();
    void GoBack();
    void ListingArrived(const uint8_t* data, size_t size);

    // FolderViewState
    bool IsDeviceSearchRunning() const override { return link_->deviceSearchRunning; }
    bool IsServiceSearchRunning() const override { return link_->serviceSearchRunning; }
    bool IsWaitingForListing() const override { return link_->waitingForListing; }
    int ListStyle() const override { return listStyle_; }
    const ListItemData* FirstSelectedItem() const override;

    // TaskPaneHost
    HWND ViewWindow() const override { return view_; }
    HWND ListWindow() const override { return list_; }
    TaskPaneHost::Level FolderLevel() const override;
    bool DeviceSearchRunning() const override { return link_->deviceSearchRunning; }
    void RepositionProgress() override;
    void RequestListing() override { link_->RequestListing(); }
    void BrowseObject(LPCITEMIDLIST identifier, UINT flags) override;
    void BrowseToDevice(const std::wstring& addressText) override;
    std::wstring InboxPath() const override { return link_->inboxPath; }
    const CQXExplorerDoc* Model() const override;
    // Each message of the view's window and each click of its pane runs between these: the view
    // holds a reference to itself, so a navigation inside (the browser ends and releases the
    // view) frees nothing in use; the view leaves for good when the outermost call ends.
    void EnterCall() override;
    void LeaveCall() override;
    // DestroyViewWindow was called: the view navigates, asks and shows nothing more.
    bool Left() const { return left_; }

    MainLink& Link() { return *link_; }
    // Moves Explorer to a parsing name or file-system path ("." stays, ".." goes up).
    void GoToPath(const std::wstring& path) override;
    // Back to the folder above a remote path the main program could not browse.
    void GoBackAfterFailure(const std::wstring& failedPath);
    // Fills the list for the location (the root updated in place): 0, a failure, or 1 when the
    // device folder's device has gone.
    HRESULT FillList();
    // Every item and its data.
    void ClearList();

protected:
    CNSFShellView();
    virtual ~CNSFShellView();

private:
    // The process's count of live views: raised by the folder that makes the view (or by the
    // view's window for a view the class factory made) and lowered once when it ends (its
    // window destroyed, its window failed, or the view released).
    void CountIn();
    void CountOut();
    // What DestroyViewWindow ends, once no call of the view runs.
    void FinishLeaving();

    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    void OnCreate();
    void CreateListWindow();
    void ApplyClickSettings();
    void EnterRemoteFolder();
    LRESULT OnNotify(NMHDR* header, bool& handled);
    LRESULT OnContextMenu(LPARAM position);
    bool OnCommand(uint32_t id, LPARAM lParam, LRESULT& result);
    void SetStyle(int requested);
    void ApplyPresentation();
    int ReadLevelStyle() const;
    void PersistStyle();
    void ActivateRow(int index);
    void ShowFileProperties();
    void DragSelectionOut();
    std::wstring DropTargetName(POINT clientPoint) const;
    void OpenHelp();
    void RebuildMenus(UINT state);
    // A remote folder's Delete and Property entries: enabled while a row is selected.
    void UpdateRemoteMenuEntries();
    void PruneBrowserBars();
    bool IsBusyRow(const ListItemData& data) const;
    bool IsLiveViewWindow() const;
    bool FileTransferLevel() const;
    bool LocalServiceLevel() const;

    // list filling
    HRESULT FillRoot();
    HRESULT FillDeviceFolder();
    HRESULT FillRemoteFolder();
    int AddRow(const RowTexts& row, ListItemData* data, bool place);
    void UpdateRow(int index, const RowTexts& row);
    // Tells the shell of an event of the item `element` of the view's folder (SHCNE_MKDIR
    // after a row is added, SHCNE_RMDIR before it goes) and updates the folder.
    void NotifyItem(LONG event, const uint8_t* element);
    int ExtensionImage(const std::wstring& name);
    void SelectRowByAddress(const std::wstring& addressText);
    // The device row of the device with this address text; -1 when none.
    int RowOfAddress(const std::wstring& addressText) const;
    // A device's services filled again keep the selected one: the name of its identifier
    // ("TYPE@CLASS") before, its row selected again after.
    std::wstring SelectedServiceName() const;
    void SelectRowByName(const std::wstring& name);
    std::wstring FitLabel(const std::wstring& text);

    int listStyle_ = LISTSTYLE_LARGE;
    HWND view_ = nullptr;
    HWND list_ = nullptr;
    DWORD listWindowStyle_ = kListWindowStyle;
    FOLDERSETTINGS settings_{};
    SHELLFLAGSTATE shellFlags_{};
    IShellBrowser* browser_ = nullptr;
    UINT uiState_ = SVUIA_DEACTIVATE;
    HMENU viewMenu_ = nullptr;
    HMENU sharedMenu_ = nullptr;
    CMyVirtualFolder* folder_ = nullptr;
    bool counted_ = false;
    uint8_t* location_ = nullptr;
    uint8_t* secondLocation_ = nullptr;
    bool showsDevices_ = false;
    int lastColumn_ = -1;
    int ascending_[4] = {1, 1, 1, 1};
    int calls_ = 0;
    bool left_ = false;
    bool rootRequested_ = false;
    CInterfaceDropTarget* dropTarget_ = nullptr; // counted
    std::unique_ptr<CTaskPane> pane_;
    std::unique_ptr<CShellProgress> progress_;
    std::unique_ptr<ViewLinkHost> host_;
    std::unique_ptr<MainLink> link_;
    std::unique_ptr<ViewLinkWindow> linkWindow_;
    friend class ViewLinkHost;
};

} // namespace btfolder
