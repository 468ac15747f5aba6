#pragma once
// What the shell view puts into its task pane, where pane and list sit as the view is resized,
// and what a click on a link does. The view implements TaskPaneHost and forwards its window's
// creation (CreateTaskPane), WM_SIZE (LayOutPaneAndList) and destruction (DestroyTaskPane).

#include "btfolder/device_model.h"
#include "btfolder/task_pane.h"

#include <shlobj.h>

#include <string>

namespace btfolder {

// What the pane needs of the view.
class TaskPaneHost {
public:
    enum class Level { DeviceList, ServiceList, RemoteFolder, LocalServiceList };
    virtual ~TaskPaneHost() = default;
    virtual HWND ViewWindow() const = 0;
    // the list control, or null
    virtual HWND ListWindow() const = 0;
    virtual Level FolderLevel() const = 0;
    virtual bool DeviceSearchRunning() const = 0;
    // 0 large pictures, 1 details, 2 small pictures, 3 list
    virtual int ListStyle() const = 0;
    virtual void RefreshContents() = 0;
    // the progress window follows the view, when there is one
    virtual void RepositionProgress() = 0;
    virtual void RequestListing() = 0;
    virtual void GoToPath(const std::wstring& path) = 0;
    // IShellBrowser::BrowseObject
    virtual void BrowseObject(LPCITEMIDLIST identifier, UINT flags) = 0;
    // the browser to the folder root joined with a container element named addressText
    virtual void BrowseToDevice(const std::wstring& addressText) = 0;
    virtual std::wstring InboxPath() const = 0;
    // the folder's device model, or null
    virtual const CQXExplorerDoc* Model() const = 0;
    // A click can navigate, and the browser then ends the view and releases it: the host is
    // held from EnterCall to LeaveCall and stays whole until then.
    virtual void EnterCall() = 0;
    virtual void LeaveCall() = 0;
};

// Item ids of the pane's rows.
enum TaskPaneItem : int {
    kItemDiscovery = 3,
    kItemConfiguration = 4,
    kItemDesktop = 5,
    kItemMyComputer = 6,
    kItemMyDocuments = 7,
    kItemNetwork = 8,
    kItemPrinters = 9,
    kItemFolderName = 10,
    kItemSystemFolder = 11,
    kItemLocalServices = 12,
    kItemExchangeFolder = 13,
};

constexpr int kPaneWidth = 220;

class CTaskPane : public IListener {
public:
    explicit CTaskPane(TaskPaneHost& host) : host_(host) {}
    ~CTaskPane() { DestroyTaskPane(); }
    CTaskPane(const CTaskPane&) = delete;
    CTaskPane& operator=(const CTaskPane&) = delete;

    void CreateTaskPane();
    void LayOutPaneAndList(int width, int height);
    int OnItemClick(int itemId, int reserved) override;
    // removes the three panels and destroys the pane
    void DestroyTaskPane();

    IView* Pane() const { return pane_; }
    IPanel* Panel(int index) const { return panels_[index]; }

private:
    bool RightToLeft() const;
    void Click(int itemId);
    void AddLink(IPanel* panel, int itemId, unsigned textId, HICON icon);

    TaskPaneHost& host_;
    IView* pane_ = nullptr;
    IPanel* panels_[3] = {};
};

// The exchange folder's parsing name: My Computer, then the inbox path or, without one, the
// My Documents path.
std::wstring ExchangeFolderPath(const std::wstring& inboxPath);

// The module-wide column count the last layout saw (1 at first).
void ResetListColumnCount();

} // namespace btfolder
