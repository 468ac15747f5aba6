#pragma once
// The server side: sets the file-transfer server up from the shared-folders settings, answers
// pending requests and aborts the running server transfer; its sink receives the server
// object's events (source id 202).

#include "FtpObject_h.h"
#include "bt_types.h"
#include "filetransfer/ft_event_sink.h"

#include <windows.h>

#include <cstdint>

class CQXFTManager;
class CQXFTFileFolder;

// The property bits of a share from its six permission flags (0x10 always set).
struct _SHARE;
uint32_t SharePermissionBits(const _SHARE& share);

class CQXFTProvider {
public:
    CQXFTProvider() = default;
    ~CQXFTProvider();
    CQXFTProvider(const CQXFTProvider&) = delete;
    CQXFTProvider& operator=(const CQXFTProvider&) = delete;

    HRESULT InitService(CQXFTManager* manager);
    HRESULT StopServer();
    HRESULT ApproveTransfer(int approve);
    HRESULT AbortTransfer(const wchar_t* name);

    CQXFTManager* m_pManager = nullptr;
    int32_t m_bServerRunning = 0;
    int32_t m_lConnectionTimeout = 0;
    CQXFTFileFolder* m_pShareRoot = nullptr;

private:
    HRESULT BuildShareModel();
    void MarkLocalDeviceDisconnected();
};

class CQXFTServerEventSink : public CQXFTEventSink {
public:
    explicit CQXFTServerEventSink(CQXFTManager* manager);
    ~CQXFTServerEventSink() override;

    // `type` is the by-reference argument: a folder creation's answer is written back to it.
    HRESULT OnFtpObjectRequest(BSTR name, long* type);
    HRESULT OnFtpObjectProgressUpdate(BSTR name, long type, long done, long length);
    // BtFxServer passes the finished transfer's type where a status would be.
    HRESULT OnFtpObjectComplete(BSTR name, long status);
    HRESULT OnConnectionStatus(long status);

    long m_nTxType = 0;
    BSTR m_bstrFileName = nullptr;
    // The remote device of the last request or connection report, read when it came.
    _BD_ADDR m_peerAddress{};

protected:
    HRESULT OnEvent(DISPID id, VARIANT* args, UINT count) override;

private:
    // Any thread: the manager's server with a reference, null once detached.
    IBtFxServer* ServerWhileAttached();
};
