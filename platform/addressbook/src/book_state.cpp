/*
 * Keeps an address book in memory, loaded from a line-based text file and written back whole after
 * each change. Loading gathers entries, fault rules and the raw directive lines. Enter and Query
 * count calls by name in one shared table and answer with the first fault rule that matches, which
 * is how failures are injected. Save and Delete change the entries first, then rewrite the file
 * and undo the change if that fails. These four work under one recursive lock.
 */
#include "book_state.h"

#include "file_replace.h"
#include "store_file_lines.h"
#include "text_convert.h"

#include <cstdio>
#include <cwchar>

namespace abstandin {

const wchar_t kCollisionText[] = L"ZOVItem:Save: Collision occurred. The entry already exists.";

namespace {

// A property line's name as the canonical key: tags in hexadecimal through KeyOfTag.
std::wstring KeyOfName(const std::wstring& name)
{
    // Lets a tag and its name share one key: 0x3a06001f becomes GivenName. Text with anything left
    // after the hexadecimal digits, such as 0x3A06zz, is kept as written.
    if (name.size() > 2 && name[0] == L'0' && (name[1] == L'x' || name[1] == L'X')) {
        wchar_t* end = nullptr;
        const unsigned long tag = wcstoul(name.c_str() + 2, &end, 16);
        if (!*end)
            return KeyOfTag(long(tag));
    }
    return name;
}

} // namespace

// Tags without a name here become 0x and eight upper-case digits, so the spelling in the file does
// not matter: 0x3a16001f and 0x3A16001F give the same key.
std::wstring KeyOfTag(long tag)
{
    switch (static_cast<unsigned long>(tag)) {
    case 0x3A06001F: return L"GivenName";
    case 0x3A21001F: return L"Pager";
    case 0x3A24001F: return L"BusinessFax";
    case 0x3A25001F: return L"HomeFax";
    case 0x3A08001F: return L"BusinessPhone";
    case 0x3001001F: return L"DisplayName";
    default: break;
    }
    wchar_t text[16];
    swprintf(text, 16, L"0x%08lX", (unsigned long)tag);
    return text;
}

std::wstring NowText()
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    // The stored text has whole seconds only, so the fraction is dropped before converting. The
    // time is UTC.
    now.wMilliseconds = 0;
    DATE date = 0;
    SystemTimeToVariantTime(&now, &date);
    return TextFromDate(date);
}

bool DateFromText(const std::wstring& text, DATE& date)
{
    SYSTEMTIME st = {};
    unsigned y, mo, d, h = 0, mi = 0, s = 0;
    wchar_t tail = 0;
    const int n = swscanf(text.c_str(), L"%4u-%2u-%2u %2u:%2u:%2u%lc", &y, &mo, &d, &h, &mi, &s, &tail);
    // Only a bare date or a full date and time is accepted. The tail catches a trailing character
    // and makes the count 7; "2024-05-01 10:30" gives 5. Both go on to the number parser, which
    // stops at the first hyphen and refuses them.
    if (n == 3 || n == 6) {
        st.wYear = WORD(y), st.wMonth = WORD(mo), st.wDay = WORD(d);
        st.wHour = WORD(h), st.wMinute = WORD(mi), st.wSecond = WORD(s);
        return SystemTimeToVariantTime(&st, &date) != 0;
    }
    wchar_t* end = nullptr;
    date = wcstod(text.c_str(), &end);
    // An empty text would also leave end at a terminator, hence the separate test. On refusal date
    // may already have been overwritten.
    return !text.empty() && !*end;
}

std::wstring TextFromDate(DATE date)
{
    SYSTEMTIME st;
    // The readable form is used only when it reads back to exactly the same value. Otherwise, as
    // for a fraction of a second, 17 significant digits are written, enough to restore any double.
    // Zero takes that way too and becomes "0".
    if (date != 0.0 && VariantTimeToSystemTime(date, &st)) {
        wchar_t text[32];
        swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                 st.wSecond);
        DATE back = 0;
        if (DateFromText(text, back) && back == date)
            return text;
    }
    wchar_t number[64];
    swprintf(number, 64, L"%.17g", date);
    return number;
}

std::shared_ptr<BookState> BookState::Acquire()
{
    return storefile::AcquireShared<BookState>(
        [](BookState& state) { state.Load(storefile::EnvironmentValue(L"VLT_ADDRESS_BOOK")); });
}

BookState::~BookState() = default;

// An empty path gives an empty book that lives in memory only, since Rewrite then reports success
// without writing.
void BookState::Load(const std::wstring& path)
{
    path_ = path;
    if (path.empty())
        return;
    std::string content;
    opened_ = storefile::ReadStoreFile(path, content);
    std::shared_ptr<Entry> entry;
    storefile::ForEachLine(content, [&](const std::string& raw) {
        const std::wstring line = text::Utf8ToWide(raw);
        // Inside an entry each line up to "end" is taken as a property, so # starts no comment
        // there. The split is at the first '=', so a value may contain more of them; lines without
        // one are dropped.
        if (entry) {
            if (line == L"end") {
                entries_.push_back(entry);
                entry.reset();
                return;
            }
            const size_t eq = line.find(L'=');
            if (eq != std::wstring::npos)
                entry->props[KeyOfName(line.substr(0, eq))] = storefile::Unescape(line.substr(eq + 1));
            return;
        }
        if (line.empty() || line[0] == L'#')
            return;
        const storefile::Directive directive = storefile::ReadDirective(line);
        if (directive.word == L"log" && directive.fields >= 2) {
            // Takes the rest of the line after the first space, so the path may itself contain
            // spaces.
            logPath_ = line.substr(line.find(L' ') + 1);
            directives_.push_back(raw);
        } else if (directive.word == L"fault" && directive.fields >= 3) {
            FaultRule rule;
            if (storefile::ReadFaultRule(directive, rule)) {
                // A rule may name a bare tag or a member with a tag after the colon, and both
                // parts are made canonical: GetProp:0x3A06001F is stored as GetProp:GivenName. The
                // raw line is kept even if the rule does not parse, so that rewriting does not
                // lose it.
                rule.member = KeyOfName(rule.member);
                const size_t colon = rule.member.find(L':');
                if (colon != std::wstring::npos)
                    rule.member = rule.member.substr(0, colon + 1) + KeyOfName(rule.member.substr(colon + 1));
                faults_.push_back(rule);
            }
            directives_.push_back(raw);
        } else if (directive.word == L"collision" && directive.arg1 == L"text") {
            collisionText_ = true;
            directives_.push_back(raw);
        } else if (directive.word == L"contact" || directive.word == L"group") {
            entry = std::make_shared<Entry>();
            entry->group = directive.word == L"group";
        }
    });
    // A last entry without its "end" line is still kept.
    if (entry)
        entries_.push_back(entry);
}

// A negative tag means none. With a tag, calls are counted and logged as the member, a colon and
// the hexadecimal tag, so a rule for the second call means the second with that same tag, even
// when the rule names just the member.
FaultCheck BookState::Enter(const wchar_t* member, long long tag)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    std::wstring name = member;
    if (tag >= 0) {
        wchar_t text[16];
        swprintf(text, 16, L"0x%08lX", (unsigned long)tag);
        name += L':';
        name += text;
    }
    const unsigned count = ++calls_[name];
    if (!logPath_.empty())
        storefile::AppendLine(logPath_, text::WideToUtf8(name));
    // a rule by tag names the tag's canonical key, so a typed twin's rule and its tag agree
    std::wstring keyed = member;
    if (tag >= 0)
        keyed += L':' + KeyOfTag(long(tag));
    FaultCheck check;
    for (const FaultRule& rule : faults_) {
        if (rule.member != name && rule.member != keyed && rule.member != member && rule.member != L"*")
            continue;
        // The wildcard does not cover creation, so the object can still be made and its members
        // fail afterwards.
        if (rule.member == L"*" && std::wstring(member) == L"create")
            continue;
        // Zero in a rule stands for every call. The first rule that passes all tests decides, so
        // their order in the file matters.
        if (rule.at && rule.at != count)
            continue;
        check.code = rule.code;
        check.answersNull = rule.answersNull;
        break;
    }
    return check;
}

// Matches full names only: the wildcard has no effect on interface queries, and they are not
// logged.
HRESULT BookState::Query(const wchar_t* interfaceName)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const std::wstring name = std::wstring(L"QueryInterface:") + interfaceName;
    const unsigned count = ++calls_[name];
    for (const FaultRule& rule : faults_)
        if (rule.member == name && (!rule.at || rule.at == count))
            return rule.code;
    return S_OK;
}

// The list is a copy, but its elements are the book's own entries, in book order and without
// groups.
std::vector<std::shared_ptr<Entry>> BookState::Contacts() const
{
    std::vector<std::shared_ptr<Entry>> contacts;
    for (const auto& entry : entries_)
        if (!entry->group)
            contacts.push_back(entry);
    return contacts;
}

std::shared_ptr<Entry> BookState::Find(const std::wstring& entryId) const
{
    for (const auto& entry : entries_) {
        const auto id = entry->props.find(L"EntryId");
        if (id != entry->props.end() && id->second == entryId)
            return entry;
    }
    return nullptr;
}

std::wstring BookState::NextEntryId() const
{
    // Starts one past the current count and skips ids in use: with three entries AB00000004 is
    // tried first, then AB00000005 if an entry already has it.
    for (unsigned long n = static_cast<unsigned long>(entries_.size()) + 1;; ++n) {
        wchar_t id[32];
        swprintf(id, 32, L"AB%08lX", n);
        if (!Find(id))
            return id;
    }
}

HRESULT BookState::Save(const std::shared_ptr<Entry>& entry, const PropertyMap& props)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const auto name = props.find(L"DisplayName");
    // Only contacts with a non-empty display name can collide, and only with other contacts; the
    // comparison is exact. Depending on the book's directive, the clash is reported as its own
    // code or as a plain E_FAIL.
    if (!entry->group && name != props.end() && !name->second.empty()) {
        for (const auto& other : entries_) {
            if (other == entry || other->group)
                continue;
            const auto otherName = other->props.find(L"DisplayName");
            if (otherName != other->props.end() && otherName->second == name->second)
                return collisionText_ ? E_FAIL : kCollision;
        }
    }
    bool known = false;
    for (const auto& e : entries_)
        known = known || e == entry;
    PropertyMap next = props;
    const std::wstring now = NowText();
    if (!known) {
        // Chosen before the entry is added, because the search starts from the number of entries.
        // It replaces an EntryId that came in with the properties.
        next[L"EntryId"] = NextEntryId();
        next[L"CreationTime"] = now;
        entries_.push_back(entry);
    }
    next[L"LastChangeTime"] = now;
    PropertyMap before = std::move(entry->props);
    entry->props = next;
    const HRESULT written = Rewrite();
    if (FAILED(written)) {
        // the book stays as the file holds it
        entry->props = std::move(before);
        // A new entry was added at the end under this same lock, so removing the last one takes
        // out exactly that entry.
        if (!known)
            entries_.pop_back();
    }
    return written;
}

HRESULT BookState::Delete(const std::shared_ptr<Entry>& entry)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (*it == entry) {
            // Erasing invalidates the iterator, so the index is kept to put the entry back in its
            // old place if writing fails.
            const size_t at = size_t(it - entries_.begin());
            entries_.erase(it);
            const HRESULT written = Rewrite();
            if (FAILED(written))
                entries_.insert(entries_.begin() + std::ptrdiff_t(at), entry);
            return written;
        }
    }
    return HRESULT(0x8004010F); // MAPI_E_NOT_FOUND
}

HRESULT BookState::Rewrite() const
{
    if (path_.empty())
        return S_OK;
    std::string content;
    // Directives are written ahead of the entries wherever they stood before. Comments and unknown
    // lines were not kept at loading and disappear with the first rewrite.
    for (const std::string& line : directives_)
        content += line + "\n";
    for (const auto& entry : entries_) {
        content += entry->group ? "group\n" : "contact\n";
        for (const auto& prop : entry->props)
            content += text::WideToUtf8(prop.first + L"=" + storefile::Escape(prop.second)) + "\n";
        content += "end\n";
    }
    files::FileReplacement file(path_);
    if (file.isOpen() && file.write(content.data(), content.size()) && file.commit())
        return S_OK;
    return STG_E_WRITEFAULT;
}

} // namespace abstandin
