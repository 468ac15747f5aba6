#pragma once
// The stand-in's data: the folders and items of the store file named by VLT_OUTLOOK_STORE,
// its fault rules and its call log. One state is shared by every object of the stand-in
// while any application object lives; the first application object loads it.
//
// Store file (UTF-8 text, one directive a line, "#" starts a comment line):
//   log C:\path\calls.log            every member call appends its name to that file
//   fault Member HRESULT [at N]      the member fails with HRESULT, always or at its N-th call
//   fault Items null                 the member answers no object
//   folder 10                        the items that follow belong to that default folder
//   item contact                     an item: contact, distlist, appointment, note, mail,
//   FirstName=Anna                   meeting or mailmeeting (a mail that is a meeting too);
//   end                              properties by their object-model names until "end"
// HRESULTs are hexadecimal (0x80004004) or E_ABORT, E_FAIL, E_NOINTERFACE, E_POINTER,
// E_OUTOFMEMORY, E_INVALIDARG. Besides members, "create", "OleRun" and "_Application" name
// the creation, the running step and the request for _Application. Dates are local time
// "YYYY-MM-DD hh:mm:ss", flags "true"/"false"; "\n", "\r" and "\\" escape text.

#include <windows.h>
#include <oleauto.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace olstandin {

// The kinds of item and what each answers.
enum class ItemKind { Contact, DistList, Appointment, Note, Mail, Meeting, MailMeeting };

struct CaseInsensitiveLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};
using PropertyMap = std::map<std::wstring, std::wstring, CaseInsensitiveLess>;

struct ItemData {
    ItemKind kind = ItemKind::Mail;
    int folder = 0;
    // property texts in their file form, by name (case-insensitive)
    PropertyMap props;
};


struct FaultRule {
    std::wstring member;
    HRESULT code = S_OK;
    bool answersNull = false;
    unsigned at = 0; // 0: every call
};

// What a member call is to do before it runs.
struct FaultCheck {
    HRESULT code = S_OK;
    bool answersNull = false;
};

class StoreState {
public:
    // The state the living objects share, loaded from VLT_OUTLOOK_STORE when none lives.
    static std::shared_ptr<StoreState> Acquire();

    std::recursive_mutex& Lock() { return lock_; }

    // Counts the call, writes it to the call log and answers the rule that applies.
    FaultCheck Enter(const std::wstring& member);

    bool HasFolder(int folder) const;
    std::vector<std::shared_ptr<ItemData>> ItemsOf(int folder) const;
    std::shared_ptr<ItemData> FindItem(const std::wstring& entryId) const;

    // A new item, not yet in a folder; it gets its EntryID when it is first saved.
    std::shared_ptr<ItemData> NewItem(ItemKind kind, int folder);
    // Adds the item when it is new, sets its changed properties and times and rewrites the
    // store file. Nothing changes without a changed property.
    void Save(const std::shared_ptr<ItemData>& item, const PropertyMap& changes);
    void Delete(const std::shared_ptr<ItemData>& item);
    bool Contains(const std::shared_ptr<ItemData>& item) const;

    static const wchar_t* KindName(ItemKind kind);

private:
    void Load(const std::wstring& path);
    void Rewrite() const;
    std::wstring NextEntryId();

    std::recursive_mutex lock_;
    std::wstring path_;
    std::vector<std::string> directives_; // log and fault lines, kept as written
    std::wstring logPath_;
    std::vector<FaultRule> faults_;
    std::map<std::wstring, unsigned, CaseInsensitiveLess> calls_;
    std::map<int, std::vector<std::shared_ptr<ItemData>>> folders_;
    unsigned long long nextId_ = 1;
};

// Text and value forms of the store file.
std::wstring NowText();
bool DateFromText(const std::wstring& text, DATE& date);
std::wstring TextFromDate(DATE date);

} // namespace olstandin
