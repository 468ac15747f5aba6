#pragma once
// The file-transfer front end's vocabulary: FTP states, transfer-mode bits, completion codes,
// statuses, timers and the string ids of its texts.

#include <cstdint>

enum : int {
    FTPSTATE_IDLE = 0,
    FTPSTATE_CONNECT = 1,
    FTPSTATE_BROWSE_PENDING = 2,
    FTPSTATE_TRANS_PENDING = 4,
    FTPSTATE_DISCONNECT = 8,
};

// Bits of the transfer mode.
enum : uint32_t {
    TRANS_NONE = 0,
    TRANS_PUT = 0x1,
    TRANS_GET = 0x2,
    TRANS_DELETE = 0x4,
    TRANS_NEWFOLDER = 0x8,
    TRANS_CLIENT = 0x10,
    TRANS_SERVER = 0x20,
    TRANS_BUSY = 0x200,
    TRANS_TOCLIPBOARD = 0x2000,
};

// The operation values each command ORs in.
enum : uint32_t {
    TRANS_CLIENT_PUT = 0x211,
    TRANS_CLIENT_GET = 0x212,
    TRANS_CLIENT_DELETE = 0x214,
    TRANS_CLIENT_NEWFOLDER = 0x218,
    TRANS_CLIPBOARD_GET = 0x2212,
    TRANS_SERVER_SENDS = 0x221,
    TRANS_SERVER_RECEIVES = 0x222,
};

// WM_FTP_COMPLETE_FAILED's and WM_FTP_COMPLETE_SUCCESS's wParam: the side in the low byte (0 the
// client, 3 the server) and, for the client, above it the number of the frame's request its
// operation was started for (0: none, so a sender without one posts plain 0 or 3). The frame
// ends or continues a request only on a completion of its own number and side.
enum : uint32_t { kFtSideClient = 0, kFtSideServer = 3 };
// A client operation refused because the client runs another request's: the user was told, and
// nothing of the running request was touched.
constexpr HRESULT kFtClientBusy = HRESULT(0x800700AAL); // HRESULT_FROM_WIN32(ERROR_BUSY)
constexpr uintptr_t FtFailedWParam(bool server, uint32_t request)
{
    return server ? uintptr_t(kFtSideServer) : uintptr_t(request & 0xFFFFFFu) << 8;
}
constexpr uint32_t FtFailedSide(uintptr_t wParam) { return uint32_t(wParam & 0xFF); }
constexpr uint32_t FtFailedRequest(uintptr_t wParam) { return uint32_t(wParam >> 8) & 0xFFFFFFu; }

// Device types of a completion code (bits 0-27; the transfer type is in bits 28-31).
enum : int32_t {
    QXFTP_None = 0,
    QXFTP_Device = 1,
    QXFTP_Server = 3,
    QXFTP_FileFolder = 4,
};

inline int32_t CompletionCode(int32_t transferType, int32_t deviceType)
{
    return int32_t(uint32_t(transferType) << 28) | deviceType;
}
inline int32_t TransferTypeOf(int32_t code) { return code >> 28; }
inline int32_t DeviceTypeOf(int32_t code) { return code & 0x0FFFFFFF; }

// Transfer types of the file-transfer objects.
enum : int32_t { FT_TYPE_PUT = 0, FT_TYPE_CONNECTING = 3, FT_TYPE_LISTING = 4, FT_TYPE_CREATE_FOLDER = 3 };

// Statuses of completions and connection reports.
enum : int32_t {
    BTFX_STATUS_SUCCESS = 0,
    BTFX_STATUS_FAILED = 1,
    BTFX_STATUS_CONNECTIONFAIL = 2,
    BTFX_STATUS_CONNECTIONLOST = 3,
    BTFX_STATUS_INVALIDDEVICE = 4,
    BTFX_STATUS_NOTFINAL = 6,
    BTFX_STATUS_OPFAILED = 7,
    BTFX_STATUS_NOTALLOWED = 8,
    BTFX_STATUS_UNAUTHORIZED = 9,
    BTFX_STATUS_BADNAME = 10,
    BTFX_STATUS_TIMEOUT = 11,
    BTFX_STATUS_NOSERVICE = 12,
    BTFX_STATUS_NAMETOOLONG = 13,
};

enum : unsigned {
    ID_FTP_WAIT_TOO_LONG_TIMER = 512,
    ID_FTP_BROWSE_RETRY_TIMER = 513,
    ID_FTP_SERVER_WAIT_TOO_LONG_TIMER = 514,
};
constexpr unsigned kWaitTooLongMs = 60000;
constexpr unsigned kBrowseRetryMs = 1000;
// A wait this old may be ended by the user's cancel.
constexpr uint64_t kWaitRunsLongSeconds = 30;
// Listings smaller than this show no progress.
constexpr int32_t kListingProgressFloor = 100000;

// The answers of the permission prompts.
enum : int { IDYESTOALL_DEVICE = 1121 };
// Dialog templates: the permission prompt, the folder-creation prompt, the information window.
enum : unsigned { IDD_FTP_ACCESS = 369, IDD_FTP_CREATE_FOLDER = 377, IDD_SELF_DELETE_INFO = 381 };

// The locale FtpObject's type library is registered for.
constexpr unsigned long kLibraryLcid = 0x409;

// Sink identifiers.
enum : unsigned { FT_CLIENT_SINK_ID = 201, FT_SERVER_SINK_ID = 202 };

// String ids of the front end's texts.
enum : unsigned {
    IDS_FT_NOT_IMPLEMENTED = 50232,
    IDS_FT_OUT_OF_MEMORY = 50233,
    IDS_FT_INVALID_ARG = 50234,
    IDS_FT_NO_INTERFACE = 50235,
    IDS_FT_INVALID_POINTER = 50236,
    IDS_FT_INVALID_HANDLE = 50237,
    IDS_FT_CANCELLED = 50238,
    IDS_FT_UNSPECIFIED = 50239,
    IDS_FT_ACCESS_DENIED = 50240,
    IDS_FT_PENDING = 50241,
    IDS_FT_SUCCEEDED = 50242,
    IDS_FT_FAILED = 50243,
    IDS_FT_UNEXPECTED = 50231,
    IDS_FT_ASK_PUT = 50248,
    IDS_FT_UNKNOWN_ERROR = 50266,
    IDS_FT_EMPTY_NAME = 50267,
    IDS_FT_ASK_DELETE = 61264,
    IDS_FT_ASK_GET = 61266,
    IDS_FT_NAME_TOO_LONG = 61268,
    IDS_FT_PATH_TOO_LONG = 61270,
    IDS_FT_BAD_NAME = 61271,
    IDS_FT_UNAUTHORIZED = 61287,
    IDS_FT_NOT_ALLOWED = 61288,
    IDS_FT_OP_FAILED = 61308,
    IDS_FT_CONNECT_FAILED = 61309,
    IDS_FT_CONNECTION_LOST = 61310,
    IDS_FT_INVALID_DEVICE = 61311,
    IDS_FT_HINT = 61314,
    IDS_FT_BUSY = 61315,
};
