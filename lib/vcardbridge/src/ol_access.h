#pragma once
// COlAccess: one session on Outlook's default contacts folder, on the thread that opened it,
// which it keeps in a single-threaded apartment until it ends. Outlook is called by member
// name through IDispatch (the late-bound caller the Outlook stores use).

#include "outlook/late_bound.h"

#include <cstdint>
#include <string>

namespace vcbridge {

// Session statuses; only the exports turn them into results.
enum OlStatus : int32_t {
    OL_OK = 0,
    OL_NO_CONTACT = 1,  // the collection is at its end, or the next object is no contact
    OL_NO_COM = 2,      // COM cannot be entered on this thread (it is in the MTA)
    OL_NO_LOGON = 3,    // Outlook cannot be created or logged on to
    OL_FAILED = 5,      // any other failure
};

// What session set-up throws.
struct OlAccessException {
    int32_t status;
    std::wstring message;
};

class COlAccess {
public:
    // Enters COM, logs on and restricts the contacts folder to contact items; throws
    // OlAccessException, having released what it acquired.
    explicit COlAccess(const std::wstring& folder);
    virtual ~COlAccess();
    COlAccess(const COlAccess&) = delete;
    COlAccess& operator=(const COlAccess&) = delete;

    int32_t MoveFirstContact(std::wstring& entryId, std::wstring& fullName);
    int32_t MoveNextContact(std::wstring& entryId, std::wstring& fullName);
    // Imports every card of the file of that name in the session's folder.
    int32_t ImportVCard(const std::wstring& fileName);
    // Writes the contact as a new file of the folder; its name without the folder.
    int32_t ExportVCard(const std::wstring& entryId, std::wstring& fileName);
    void Logoff();

private:
    // The apartment guard: an STA for the session's life.
    class CoInit {
    public:
        CoInit();
        ~CoInit();
        CoInit(const CoInit&) = delete;
        CoInit& operator=(const CoInit&) = delete;
    };

    int32_t Logon();
    int32_t SetupOlAccess();
    int32_t ReadContact(bool first, std::wstring& entryId, std::wstring& fullName);

    CoInit m_coInit;
    olmodel::DispatchRef m_application;
    olmodel::DispatchRef m_session;
    olmodel::DispatchRef m_items;
    std::wstring m_folder;
};

} // namespace vcbridge
