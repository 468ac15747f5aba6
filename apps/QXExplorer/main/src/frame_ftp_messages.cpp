// The main window's file-transfer commands and messages, handed to CFrameFtp.
#include "main_frame.h"

#include "btcoreapi/app_debug.h"
#include "frame_stack.h"
#include "ftp_resource_ids.h"
#include "qx_device.h"
#include "qx_explorer_doc.h"
#include "qx_resource_ids.h"

#include <cstring>

CFrameFtp* CMainFrame::Ftp()
{
    if (!m_pFtp && m_pStack) {
        m_pFtpHost = std::make_unique<FrameFtpAdapter>(*this);
        m_pFtp = std::make_unique<CFrameFtp>(m_pStack->BringUp().FtpState(), *m_pFtpHost);
    }
    return m_pFtp.get();
}

void CMainFrame::OnFtpCommand(UINT id)
{
    CFrameFtp* ftp = Ftp();
    if (!ftp)
        return;
    switch (id) {
    case ID_FTP_BROWSE: ftp->OnCmdFtpBrowse(); break;
    case ID_FTP_GET_FILE: ftp->OnCmdFtpGetfile(); break;
    case ID_FTP_SEND_FILE: ftp->OnCmdFtpSendfile(); break;
    case ID_FTP_NEW_FOLDER: ftp->OnCmdFtpNewFolder(); break;
    case ID_FTP_UP_FOLDER: ftp->OnCmdFtpUpFolder(); break;
    case ID_FTP_DELETE_FILE: ftp->OnCmdFtpDeleteFile(); break;
    case ID_FTP_CANCEL: ftp->OnCmdFtpCancel(); break;
    case ID_FTP_CANCEL_OPERATION: ftp->OnCmdFtpCancelTransfer(); break;
    case ID_FTP_EDIT_COPY: ftp->OnCmdFtpEditCopy(); break;
    case ID_FTP_EDIT_PASTE: ftp->OnCmdFtpEditPaste(); break;
    default: break;
    }
}

#define VLT_FTP_MESSAGE(handler, call)                                                                                 \
    LRESULT CMainFrame::handler(WPARAM wParam, LPARAM lParam)                                                          \
    {                                                                                                                  \
        (void)wParam;                                                                                                  \
        (void)lParam;                                                                                                  \
        CFrameFtp* ftp = Ftp();                                                                                        \
        return ftp ? ftp->call : 0;                                                                                    \
    }
VLT_FTP_MESSAGE(OnCmdFtpEditPaste2, OnCmdFtpEditPaste2())
VLT_FTP_MESSAGE(OnCmdFtpEditPaste3, OnCmdFtpEditPaste3())
VLT_FTP_MESSAGE(OnFtpBrowseSelected, OnFtpBrowseSelected())
VLT_FTP_MESSAGE(OnFtpBeginDrag, OnFtpBeginDrag(wParam))
VLT_FTP_MESSAGE(OnShellFtpDelete, OnShellFtpDelete(wParam))
VLT_FTP_MESSAGE(OnShellFtpGet, OnShellFtpGet())
VLT_FTP_MESSAGE(OnShellFtpGetFirst, OnShellFtpGetFirst())
VLT_FTP_MESSAGE(OnFTPConnecting, OnFTPConnecting(wParam))
VLT_FTP_MESSAGE(OnFTPDisconnect, OnFTPDisconnect(lParam))
VLT_FTP_MESSAGE(OnFtpEndAttempt, OnFtpEndAttempt(wParam))
VLT_FTP_MESSAGE(OnFTPProgressUpdate, OnFTPProgressUpdate(wParam, lParam))
VLT_FTP_MESSAGE(OnFTPTransferCompleteSuccess, OnFTPTransferCompleteSuccess(wParam, lParam))
VLT_FTP_MESSAGE(OnFTPTransferCompleteFailed, OnFTPTransferCompleteFailed(wParam, lParam))
VLT_FTP_MESSAGE(OnFTPConnectFailed, OnFTPConnectFailed(wParam))
VLT_FTP_MESSAGE(OnFTPNoService, OnFTPNoService(wParam))
VLT_FTP_MESSAGE(OnFTPSvcConnected, OnFTPSvcConnected(lParam, true))
VLT_FTP_MESSAGE(OnFTPSvcDisconnected, OnFTPSvcConnected(lParam, false))
#undef VLT_FTP_MESSAGE

void CMainFrame::OnApplicationBluetoothinbox()
{
    CDevice* device = GetSelectedDevice();
    if (!device)
        return;
    // the kept shell request is not written over while one is under way; the user hears why
    // nothing opens
    if (ShellFtpRequestOpen()) {
        ShowFtpBusy();
        return;
    }
    ShellFtpRequest request{};
    std::memcpy(request.at(ShellFtpRequest::kAddress), device->m_address.addr, 6);
    // by class alone: the device's file-transfer service has whatever name its record gives
    request.setU16(ShellFtpRequest::kServiceClass, 0x1106);
    m_shellFtpRequest = request;
    m_shellFtpAsker = ShellAsker{};
    m_strShellFtpText.Empty();
    m_nShellFtpOperation = 0;
    m_pendingFtpRequest = FtpShellRequest{L"", L"", 0, 0};
    StartShellFtpRequest();
}

void CMainFrame::OnShellFtpCancel(HWND view)
{
    // the view's window is all a Cancel names: it cancels the request that window sent and
    // nothing else (before, it aborted whatever the current folder or the server transferred)
    CFrameFtp* ftp = Ftp();
    const uint32_t serial = ftp ? ftp->ShellSerial() : 0;
    if (view && serial != 0 && m_ftpConnectionAsker.byView && m_ftpConnectionAsker.view == view)
        PostMessageW(WM_SHELL_FTP_CANCEL, WPARAM(serial), 0);
    else if (view && serial == 0 && m_bShellRequestOpen && m_shellFtpAsker.byView && m_shellFtpAsker.view == view) {
        // ended here (flags only): the request's own post, queued before this Cancel's, would
        // otherwise hand it on first; its view hears so once the send is over
        EndShellFtpWait();
        PostMessageW(WM_SHELL_FTP_CANCEL, 0, LPARAM(m_nShellWaitSerial));
    } else {
        AppDebugTrace(L"[commands] a view's Cancel names no request of that view's: nothing cancelled\n");
    }
}

LRESULT CMainFrame::OnShellFtpCancelPosted(WPARAM serial, LPARAM wait)
{
    CFrameFtp* ftp = Ftp();
    if (serial != 0) {
        if (ftp)
            ftp->CancelShellRequest(uint32_t(serial));
        return 0;
    }
    // the wait ended when the Cancel came; a later request has a later wait (and its own asker)
    if (m_bShellRequestOpen || m_nShellWaitSerial != uint32_t(wait))
        return 0;
    const ShellAsker asker = m_shellFtpAsker;
    NotifyShellStatus(SHELLSTATUS_FTP_ENDED, nullptr, asker);
    return 0;
}
