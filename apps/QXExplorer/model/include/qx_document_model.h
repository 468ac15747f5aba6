#pragma once
// What the document remembers: the map of known devices with their services and the array of
// settings pages, with the operations the frame, the views and the stack handlers use, and
// their archive. The window side (CQXExplorerDoc) adds the views and the file; this part
// reaches them only through the virtual notifications below.

#include <afx.h>

#include <mutex>
#include <vector>

#include "qx_device.h"
#include "qx_model_holders.h"
#include "qx_settings.h"

// Update hints of the document.
enum : LPARAM {
    HINT_DEVICE_ADDED = 0,
    HINT_DEVICE_SELECTED = 1,
    HINT_SERVICE_ADDED = 2,
    HINT_DEVICE_REMOVING = 3,
    HINT_DEVICE_STATE = 4,
    HINT_SERVICE_CHANGED = 5,
    HINT_FOLDER_SELECTED = 6,
    HINT_FILTER_CHANGED = 7,
};

class CQXDocumentModel {
public:
    CQXDocumentModel();
    virtual ~CQXDocumentModel();
    CQXDocumentModel(const CQXDocumentModel&) = delete;
    CQXDocumentModel& operator=(const CQXDocumentModel&) = delete;

    BOOL AddDevice(CDevice* device);
    // The one way a device or service leaves: unlinked at once, every holder told, freed later
    // by ReleaseRemoved (qx_model_holders.h). Only a null device, or a service its device does
    // not hold, answers FALSE.
    BOOL RemoveDevice(CDevice* device);
    BOOL RemoveService(CDevice* device, CService* service);
    // Frees what was removed; the window side calls it from the outermost message loop.
    void ReleaseRemoved();
    bool HasRemoved();
    void SelectDevice(CDevice* device);
    // A folder (or the root, 0) selected: no device is selected any more.
    void SelectFolder(DWORD value);
    CDevice* GetDevice(const _BD_ADDR& address);
    CDevice* FindDevice(const _BD_ADDR& address);
    CDevice* FindDeviceByText(const CString& addressText);
    BOOL ContainsDevice(const CDevice* device);
    // A service as the document holds it now, by its device's address, class and name: what a
    // holder of a service finds again after a prompt; null when it is gone.
    CService* FindService(const _BD_ADDR& address, WORD serviceClass, const CString& name);
    // The addresses of the devices held now: a walk that calls out (hints, prompts) goes by
    // these and finds each device again, as a call out may remove devices.
    std::vector<_BD_ADDR> DeviceAddresses();
    // Starts at position 0; returns the new position, 0 after the last device.
    POSITION GetNextDevice(POSITION& position, CDevice*& device, CString& key);
    BOOL UpdateService(const _BD_ADDR& address, CService* service);
    virtual void MarkAllDevicesDisconnected();
    // The device filter commands (mode 0, 1 or 2).
    void SetDeviceFilter(int mode);

    void CreateDefaultSettingsPages();
    // Deletes every device and page.
    void DeleteModelContents();
    // Reads or writes the device map and the page array. False when the archive could not be
    // read or written whole (reported; a failed read leaves the default settings pages).
    bool SerializeModel(CArchive& ar);

    INT_PTR GetDeviceCount() const { return m_devices.GetCount(); }
    CPrefPageArray& GetPages() { return m_pages; }
    CDevice* GetSelectedDevice() const { return m_pSelectedDevice; }
    DWORD GetSelectedFolder() const { return m_dwSelectedFolder; }

    std::recursive_mutex& Lock() { return m_lock; }

protected:
    // To the views (UpdateAllViews) and the main window (QXWM_DEVICE_SELECTION_CHANGED).
    virtual void SendHint(LPARAM hint, CObject* object) = 0;
    virtual void NotifySelectionChanged(WPARAM kind, LPARAM value) = 0;
    // An archive error (the framework's report); the exception is freed by the caller.
    virtual void ReportArchiveError(CException* e);
    // Something was removed: the window side arranges a ReleaseRemoved from its outermost loop.
    virtual void ScheduleRelease() {}

    DWORD m_dwSelectedFolder = 0;
    CDevice* m_pSelectedDevice = nullptr;
    DWORD m_dwReserved = 0;

private:
    void DeletePages();
    void ReadDeviceMap(CArchive& ar);
    void ReadPages(CArchive& ar);
    bool PagesMatchOfferedServices() const;
    void ReleaseForeignHeadsets();
    void ForgetDefaultHeadset(const CService* service);
    bool UnlinkDevice(CDevice* device);

    std::vector<CDevice*> m_removedDevices;
    std::vector<CService*> m_removedServices;

    std::recursive_mutex m_lock;
    CTypedPtrMap<CMapStringToOb, CString, CDevice*> m_devices;
    CPrefPageArray m_pages;
};
