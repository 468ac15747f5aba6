#pragma once
// The OBEX numbers both ends of a session read: operation codes, response codes, header ids
// and the targets the suite's services answer to. The engine, its stand-ins for the outside
// OBEX libraries and every profile library name them from here.

#include "folder_listing.h"

#include <cstdint>
#include <string>

namespace obex {

enum : uint8_t {
    OP_CONNECT = 0x80,
    OP_DISCONNECT = 0x81,
    OP_PUT = 0x02,
    OP_GET = 0x03,
    OP_SETPATH = 0x85,
    OP_ABORT = 0xFF,
    OP_FINAL = 0x80, // the final bit, of requests and responses alike
};

enum : uint8_t {
    RSP_CONTINUE = 0x10,
    RSP_SUCCESS = 0x20,
    RSP_BAD_REQUEST = 0x40,
    RSP_UNAUTHORIZED = 0x41,
    RSP_FORBIDDEN = 0x43,
    RSP_NOT_FOUND = 0x44,
    RSP_NOT_ALLOWED = 0x45,
    RSP_NOT_ACCEPTABLE = 0x46,
    RSP_TIMEOUT = 0x48,
    RSP_CONFLICT = 0x49,
    RSP_LENGTH_REQUIRED = 0x4B,
    RSP_TOO_LARGE = 0x4D,
    RSP_URL_TOO_LARGE = 0x4E,
    RSP_INTERNAL_ERROR = 0x50,
    RSP_NOT_IMPLEMENTED = 0x51,
    RSP_UNAVAILABLE = 0x53,
};

// A response (without the final bit) that blames the server or its store, not the request.
constexpr bool IsServerFailure(uint8_t response) { return response >= RSP_INTERNAL_ERROR && response < OP_FINAL; }

enum : uint8_t {
    HI_NAME = 0x01,
    HI_DESCRIPTION = 0x05,
    HI_TYPE = 0x42,
    HI_TIME = 0x44,
    HI_TARGET = 0x46,
    HI_HTTP = 0x47,
    HI_BODY = 0x48,
    HI_END_OF_BODY = 0x49,
    HI_WHO = 0x4A,
    HI_APP_PARAMS = 0x4C,
    HI_AUTH_CHALLENGE = 0x4D,
    HI_AUTH_RESPONSE = 0x4E,
    HI_COUNT = 0xC0,
    HI_LENGTH = 0xC3,
    HI_CONNECTION_ID = 0xCB,
};

// The SETPATH request's flags.
enum : uint8_t {
    SETPATH_BACK_UP = 0x01,   // to the parent first
    SETPATH_NO_CREATE = 0x02, // a folder that is not there is not made
};

// The Folder Browsing service's target (and the WHO of its answer).
inline constexpr uint8_t kFolderBrowsingUuid[16] = {0xF9, 0xEC, 0x7B, 0xC4, 0x95, 0x3C, 0x11, 0xD2,
                                                   0x98, 0x4E, 0x52, 0x54, 0x00, 0xDC, 0x9E, 0x09};
// The IrMC synchronisation service's target: the text, without a terminating NUL.
inline constexpr uint8_t kIrmcSyncTarget[9] = {'I', 'R', 'M', 'C', '-', 'S', 'Y', 'N', 'C'};
// The TYPE of a folder listing; sent with its terminating NUL.
inline constexpr char kFolderListingType[] = "x-obex/folder-listing";

// What the object-push inbox asks its front end about (ObjReceiveRequest's name): a push by the
// object's name and the default card by its type, as they stand; a GET of a named object or of
// another type, and a delete, by these marks ahead of the name or type. No plain file name holds
// a ':', so a push is never taken for either.
inline constexpr wchar_t kInboxTakeMark[] = L"get:";
inline constexpr wchar_t kInboxDeleteMark[] = L"delete:";

enum class InboxRequest { Push, Take, Delete };

// The kind of an inbox question; `name` gets what the device wants, without its mark.
inline InboxRequest SplitInboxRequest(const std::wstring& asked, std::wstring& name)
{
    const auto marked = [&](const wchar_t* mark) {
        const std::wstring prefix = mark;
        if (asked.compare(0, prefix.size(), prefix) != 0)
            return false;
        name = asked.substr(prefix.size());
        return true;
    };
    if (marked(kInboxTakeMark))
        return InboxRequest::Take;
    if (marked(kInboxDeleteMark))
        return InboxRequest::Delete;
    name = asked;
    return InboxRequest::Push;
}

// The answer to a request for a folder that could not be listed: one that is gone is Not
// Found, one that may not be read Forbidden, any other failure Internal Server Error.
inline uint8_t ListingRefusal(files::Listing listing)
{
    switch (listing) {
    case files::Listing::Gone: return RSP_NOT_FOUND;
    case files::Listing::Denied: return RSP_FORBIDDEN;
    default: return RSP_INTERNAL_ERROR;
    }
}

} // namespace obex
