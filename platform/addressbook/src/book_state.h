#pragma once
// The stand-in's data: the contacts and groups of the store file named by VLT_ADDRESS_BOOK,
// its fault rules and its call log. One state per process, shared by every object while any
// lives; the first object after none loads it. Save and Delete rewrite the file whole.
//
// Store file (UTF-8 text, one directive a line, "#" starts a comment line):
//   log C:\path\calls.log            every member call appends its name ("Member" or
//                                    "Member:0x3A4D0002" for the calls by tag or id)
//   fault Member[:TAG]|* HRESULT [at N]  the call fails, always or at its N-th call
//   fault create HRESULT             the creation of a root object fails
//   fault GetItem null               GetItem answers S_OK and no object
//   fault QueryInterface:IAddressBookItem HRESULT [at N]  a contact withholds its item
//                                    interface (E_NOINTERFACE) or fails the query, for
//                                    every query of it or the N-th; queries are not logged
//   collision text                   a Save that collides fails E_FAIL with an error
//                                    description instead of 0x80040604
//   contact | group                  an entry, its properties one a line until "end":
//   EntryId=...                      typed names (GivenName=Anna), DisplayName, EntryId,
//   0x3A4D0002=1                     CreationTime, LastChangeTime or a MAPI tag / named id
//   end                              in hexadecimal; dates UTC "YYYY-MM-DD hh:mm:ss" or a
//                                    DATE number; "\n", "\r", "\0", "\\" escape text
// A MAPI tag that twins a typed property (PR_GIVEN_NAME, PR_PAGER_TELEPHONE_NUMBER, the fax
// numbers, PR_BUSINESS_TELEPHONE_NUMBER, PR_DISPLAY_NAME) names the same value.

#include "store_file_lines.h"

#include <windows.h>
#include <oleauto.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace abstandin {

using PropertyMap = std::map<std::wstring, std::wstring>;

struct Entry {
    bool group = false;
    PropertyMap props; // by canonical key (KeyOfTag / typed name)
};

// A rule's member: "Member", "Member:0x..." (the canonical key of a tag), "*", "create".
using FaultRule = storefile::FaultRule;
using FaultCheck = storefile::FaultCheck;

const HRESULT kCollision = HRESULT(0x80040604);
extern const wchar_t kCollisionText[];

class BookState {
public:
    static std::shared_ptr<BookState> Acquire();
    ~BookState();

    std::recursive_mutex& Lock() { return lock_; }
    // S_OK, or why the store file could not be read: then no root object is made.
    HRESULT Opened() const { return opened_; }

    // Counts the call, writes it to the log and answers the rule that applies; tag < 0: none.
    FaultCheck Enter(const wchar_t* member, long long tag = -1);
    // A contact's query for the interface: counted apart, never logged (the logs list the
    // server calls a read makes), and answered only by a rule "QueryInterface:NAME".
    HRESULT Query(const wchar_t* interfaceName);

    std::vector<std::shared_ptr<Entry>> Contacts() const;
    std::shared_ptr<Entry> Find(const std::wstring& entryId) const;

    // Adds the entry when new (with a new id and creation time), stores `props` as its
    // properties, renews its last-change time and rewrites the file. A display name that
    // another contact holds refuses the save: kCollision, or E_FAIL with kCollisionText
    // (collisionAsText). A file that cannot be rewritten fails the save or the delete with
    // STG_E_WRITEFAULT and leaves the book as the file holds it.
    HRESULT Save(const std::shared_ptr<Entry>& entry, const PropertyMap& props);
    HRESULT Delete(const std::shared_ptr<Entry>& entry);
    bool CollisionAsText() const { return collisionText_; }

private:
    void Load(const std::wstring& path);
    // S_OK, or STG_E_WRITEFAULT when the file could not be replaced (it stays as it was).
    HRESULT Rewrite() const;
    std::wstring NextEntryId() const;

    std::recursive_mutex lock_;
    std::wstring path_;
    HRESULT opened_ = S_OK;
    std::vector<std::string> directives_;
    std::wstring logPath_;
    std::vector<FaultRule> faults_;
    std::map<std::wstring, unsigned> calls_;
    std::vector<std::shared_ptr<Entry>> entries_;
    bool collisionText_ = false;
};

// The canonical key of a MAPI tag or named id: a typed property's name for the twins,
// else "0x%08X".
std::wstring KeyOfTag(long tag);
std::wstring NowText();
bool DateFromText(const std::wstring& text, DATE& date);
std::wstring TextFromDate(DATE date);

} // namespace abstandin
