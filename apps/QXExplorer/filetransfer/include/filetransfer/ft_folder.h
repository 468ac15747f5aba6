#pragma once
// The copy of the remote device's folder tree as far as the user has browsed it, and the
// folder-level requests to the file-transfer client object. Every request is asynchronous:
// one that starts returns E_PENDING and its outcome arrives as a completion event.
// All of it runs on the main window's thread (the event sinks hand their events there).

#include "filetransfer/op_ft_file.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class CDevice;
class CService;
class CQXFTManager;

// One entry of a listing (a file, or the entry part of a sub-folder). Its first three fields
// are the plain file record the object-push front end shares.
class CQXFTFile : public CQXOPFTFile {
public:
    CQXFTFile(uint32_t attributes, const std::wstring& name, int32_t date, int32_t time, uint32_t size);
    virtual ~CQXFTFile() = default;
    CQXFTFile(const CQXFTFile&) = delete;
    CQXFTFile& operator=(const CQXFTFile&) = delete;

    // The "Last Modified" text, in local time; empty for a date of 0.
    HRESULT GetModifiedText(std::wstring& text) const;

    // yyyymmdd and hhmmss of a local file's last write, in universal time.
    static int32_t DateFromFindData(const WIN32_FIND_DATAW& data);
    static int32_t TimeFromFindData(const WIN32_FIND_DATAW& data);
    // The current date and time in universal time, like listed entries.
    static void NowStamp(int32_t& date, int32_t& time);
    // Whether a stamp is one a listing may carry.
    static bool IsValidStamp(int32_t date, int32_t time);

    int32_t m_bMarked = 0;
    int32_t m_bIsFolder;
    int32_t m_nDate;
    int32_t m_nTime;
    uint32_t m_dwSize;
};

class CQXFTFileFolder : public CQXFTFile {
public:
    // A folder named "tmpfoldr" starts out borrowing its entries (never freeing them); a
    // selection that holds copies says so through m_bOwnsEntries.
    static constexpr const wchar_t* kSelectionName = L"tmpfoldr";

    CQXFTFileFolder(uint32_t attributes, const std::wstring& name, int32_t date, int32_t time, uint32_t size,
                    CQXFTManager* manager);
    ~CQXFTFileFolder() override;

    void RemoveAll();
    void SetInvalid(int32_t flag);
    BOOL SetPath(const wchar_t* path);
    // Null when the path is empty (the root).
    const wchar_t* GetPath() const { return m_strPath.empty() ? nullptr : m_strPath.c_str(); }
    HRESULT AddObj(CQXFTFile* entry);
    // Adds a new entry with `entry`'s name, attributes, stamp and size (a folder's as a plain
    // record); for a folder that owns its entries.
    HRESULT AddCopyOf(const CQXFTFile& entry);
    HRESULT RemoveObjAt(int index);
    HRESULT RemoveObj(CQXFTFile* entry);
    // The first entry with that name ignoring case; the entry count when none.
    int IndexFromName(const std::wstring& name) const;
    HRESULT ObjFromName(const std::wstring& name, CQXFTFile** entry) const;
    int GetCount() const { return int(m_arrEntries.size()); }
    CQXFTFile* GetAt(int index) const { return m_arrEntries[size_t(index)]; }

    // One compare-and-swap: true when this call took the free folder; never waits.
    BOOL Lock();
    // Releases the folder whatever number of Lock calls took it.
    void Unlock();
    bool IsLocked() const { return m_lLockCount.load() > 0; }

    HRESULT AbortTransfer();
    HRESULT SetTransferFolder(const wchar_t* localPath);
    HRESULT NewFolder(const std::wstring& name);
    // Queue a request per entry: E_PENDING when any went out (`count` of them), E_FAIL when every
    // one was refused (the wait then ends), S_OK for none. An entry the client refuses is
    // added to `refused` and the others still go.
    HRESULT DelFiles(CQXFTFileFolder* selection, int& count, std::vector<std::wstring>* refused = nullptr);
    HRESULT GetFiles(CQXFTFileFolder* selection, int& count, std::vector<std::wstring>* refused = nullptr);
    HRESULT PutFiles(CQXFTFileFolder* localFolder, int& count, std::vector<std::wstring>* refused = nullptr);
    // Lists this folder (`up`: by going up to it from the current one). `shownBefore`: the
    // folder the window showed before the browse, where the device stays when it refuses the
    // browse; the current folder when null.
    HRESULT DoBrowse(int up, CQXFTFileFolder* shownBefore = nullptr);

    // A key naming this folder in a posted message; FromKey finds the live folder again
    // (null for a key never given out or of a folder that is gone). GUI thread only.
    uintptr_t Key() const { return m_nKey; }
    static CQXFTFileFolder* FromKey(uintptr_t key);

    std::vector<CQXFTFile*> m_arrEntries;
    CQXFTManager* m_pManager;
    CQXFTFileFolder* m_pParent = nullptr;
    int32_t m_bInvalid = 1;
    int32_t m_bNewFolderPending = 0;
    int32_t m_bAbort = 0;
    int32_t m_bOwnsEntries;
    std::atomic<int32_t> m_lLockCount{0};
    std::wstring m_strPath;

private:
    enum class MultiFile { Delete, Get, Put };
    HRESULT QueueFiles(MultiFile kind, CQXFTFileFolder* files, int& count, std::vector<std::wstring>* refused);
    uintptr_t m_nKey;
};

// A holder of a folder that may be freed while it is held (a listing of its parent empties
// the parent, a new connection deletes the old tree): it keeps the folder's key and finds the
// live folder again at each use, null once the folder is gone. GUI thread only.
class CQXFTFolderRef {
public:
    CQXFTFolderRef() = default;
    CQXFTFolderRef(CQXFTFileFolder* folder) : m_nKey(folder ? folder->Key() : 0) {}
    CQXFTFolderRef& operator=(CQXFTFileFolder* folder)
    {
        m_nKey = folder ? folder->Key() : 0;
        return *this;
    }
    CQXFTFileFolder* Get() const { return m_nKey ? CQXFTFileFolder::FromKey(m_nKey) : nullptr; }
    operator CQXFTFileFolder*() const { return Get(); }
    CQXFTFileFolder* operator->() const { return Get(); }

private:
    uintptr_t m_nKey = 0;
};

class CQXFTDevice {
public:
    CQXFTDevice(CDevice* device, CService* service, CQXFTManager* manager);
    ~CQXFTDevice();
    CQXFTDevice(const CQXFTDevice&) = delete;
    CQXFTDevice& operator=(const CQXFTDevice&) = delete;

    // Asks the stack whether the link to the device is up.
    BOOL IsDeviceConnected(const uint8_t* address);
    HRESULT ConnectAndBrowse();
    HRESULT Disconnect();
    const uint8_t* Address() const;

    CDevice* m_pDevice;
    CService* m_pService;
    CQXFTManager* m_pManager;
    CQXFTFileFolder* m_pRootFolder = nullptr;
    int32_t m_bConnected = 0;
    // the client object reported this device's connection made; m_bConnected follows the link
    bool m_bConnectionMade = false;
    int32_t m_bOwnsRootFolder = 1;
};

// The stack's answer to "is the link to this address up" (BTME_GetRemDevState); tests and
// the command-line host install their own.
using LinkStateQuery = uint8_t (*)(const uint8_t* address);
void SetLinkStateQuery(LinkStateQuery query);
// Whether the link to that address is up now, by the installed query (false for no address).
bool LinkIsUp(const uint8_t* address);
