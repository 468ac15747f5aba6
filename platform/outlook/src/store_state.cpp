#include "store_state.h"

#include "file_replace.h"
#include "text_convert.h"
#include "whole_file.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

namespace olstandin {

namespace {

// The shared state lives while an object holds it; the next application object after the
// last one has gone loads the store file again.
std::mutex& AcquireLock()
{
    static std::mutex lock;
    return lock;
}
std::weak_ptr<StoreState>& Current()
{
    static std::weak_ptr<StoreState> current;
    return current;
}

const wchar_t kIdPrefix[] = L"00000000A7C3E81F5B2D4A6C9E0F1B3D";
const int kDefaultFolders[] = {3, 4, 5, 6, 9, 10, 12, 16};

std::wstring Unescape(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == L'\\' && i + 1 < text.size()) {
            const wchar_t next = text[++i];
            out += next == L'n' ? L'\n' : next == L'r' ? L'\r' : next;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::wstring Escape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        if (c == L'\\')
            out += L"\\\\";
        else if (c == L'\n')
            out += L"\\n";
        else if (c == L'\r')
            out += L"\\r";
        else
            out += c;
    }
    return out;
}

bool ParseHresult(const std::wstring& text, FaultRule& rule)
{
    static const struct { const wchar_t* name; HRESULT code; } kNames[] = {
        {L"E_ABORT", E_ABORT}, {L"E_FAIL", E_FAIL}, {L"E_NOINTERFACE", E_NOINTERFACE},
        {L"E_POINTER", E_POINTER}, {L"E_OUTOFMEMORY", E_OUTOFMEMORY}, {L"E_INVALIDARG", E_INVALIDARG},
    };
    if (text == L"null") {
        rule.answersNull = true;
        return true;
    }
    for (const auto& n : kNames) {
        if (text == n.name) {
            rule.code = n.code;
            return true;
        }
    }
    wchar_t* end = nullptr;
    const unsigned long value = wcstoul(text.c_str(), &end, 16);
    if (text.empty() || *end)
        return false;
    rule.code = HRESULT(value);
    return true;
}

bool KindFromName(const std::wstring& name, ItemKind& kind)
{
    static const ItemKind kAll[] = {ItemKind::Contact, ItemKind::DistList, ItemKind::Appointment, ItemKind::Note,
                                    ItemKind::Mail, ItemKind::Meeting, ItemKind::MailMeeting};
    for (ItemKind k : kAll) {
        if (name == StoreState::KindName(k)) {
            kind = k;
            return true;
        }
    }
    return false;
}

std::wstring EnvironmentValue(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2];
    const DWORD n = GetEnvironmentVariableW(name, value, DWORD(sizeof value / sizeof value[0]));
    return n && n < sizeof value / sizeof value[0] ? std::wstring(value, n) : std::wstring();
}

} // namespace

std::shared_ptr<StoreState> StoreState::Acquire()
{
    std::lock_guard<std::mutex> hold(AcquireLock());
    std::shared_ptr<StoreState> state = Current().lock();
    if (!state) {
        state = std::make_shared<StoreState>();
        state->Load(EnvironmentValue(L"VLT_OUTLOOK_STORE"));
        Current() = state;
    }
    return state;
}

const wchar_t* StoreState::KindName(ItemKind kind)
{
    switch (kind) {
    case ItemKind::Contact: return L"contact";
    case ItemKind::DistList: return L"distlist";
    case ItemKind::Appointment: return L"appointment";
    case ItemKind::Note: return L"note";
    case ItemKind::Mail: return L"mail";
    case ItemKind::Meeting: return L"meeting";
    case ItemKind::MailMeeting: return L"mailmeeting";
    }
    return L"mail";
}

void StoreState::Load(const std::wstring& path)
{
    path_ = path;
    for (int folder : kDefaultFolders)
        folders_[folder];
    if (path.empty())
        return;
    std::string content;
    (void)files::ReadWholeFile(path, content);
    int folder = 6;
    std::shared_ptr<ItemData> item;
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string raw = content.substr(start, end - start);
        start = end + 1;
        if (!raw.empty() && raw.back() == '\r')
            raw.pop_back();
        const std::wstring line = text::Utf8ToWide(raw);
        if (item) {
            if (line == L"end") {
                folders_[item->folder].push_back(item);
                item.reset();
                continue;
            }
            const size_t eq = line.find(L'=');
            if (eq != std::wstring::npos)
                item->props[line.substr(0, eq)] = Unescape(line.substr(eq + 1));
            continue;
        }
        if (line.empty() || line[0] == L'#')
            continue;
        wchar_t word[32] = {}, arg1[MAX_PATH] = {}, arg2[64] = {}, arg3[16] = {};
        unsigned at = 0;
        const int fields = swscanf(line.c_str(), L"%31ls %259ls %63ls %15ls %u", word, arg1, arg2, arg3, &at);
        const std::wstring directive = word;
        if (directive == L"log" && fields >= 2) {
            logPath_ = line.substr(line.find(L' ') + 1);
            directives_.push_back(raw);
        } else if (directive == L"fault" && fields >= 3) {
            FaultRule rule;
            rule.member = arg1;
            if (ParseHresult(arg2, rule)) {
                if (fields == 5 && std::wstring(arg3) == L"at")
                    rule.at = at;
                faults_.push_back(rule);
            }
            directives_.push_back(raw);
        } else if (directive == L"folder" && fields >= 2) {
            folder = _wtoi(arg1);
            folders_[folder];
        } else if (directive == L"item" && fields >= 2) {
            item = std::make_shared<ItemData>();
            item->folder = folder;
            if (!KindFromName(arg1, item->kind))
                item->kind = ItemKind::Mail;
        }
    }
    if (item)
        folders_[item->folder].push_back(item);

    // stable identifiers: those of the file are kept, the missing ones made after the largest
    for (auto& f : folders_) {
        for (auto& i : f.second) {
            const std::wstring& id = i->props[L"EntryID"];
            if (id.size() == 48 && id.compare(0, 32, kIdPrefix) == 0)
                nextId_ = std::max(nextId_, wcstoull(id.c_str() + 32, nullptr, 16) + 1);
        }
    }
    for (auto& f : folders_)
        for (auto& i : f.second)
            if (i->props[L"EntryID"].empty())
                i->props[L"EntryID"] = NextEntryId();
}

std::wstring StoreState::NextEntryId()
{
    wchar_t id[64];
    swprintf(id, 64, L"%ls%016llX", kIdPrefix, nextId_++);
    return id;
}

FaultCheck StoreState::Enter(const std::wstring& member)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const unsigned n = ++calls_[member];
    if (!logPath_.empty()) {
        if (FILE* log = _wfopen(logPath_.c_str(), L"ab")) {
            const std::string line = text::WideToUtf8(member) + "\n";
            fwrite(line.data(), 1, line.size(), log);
            fclose(log);
        }
    }
    FaultCheck check;
    for (const FaultRule& rule : faults_) {
        if (_wcsicmp(rule.member.c_str(), member.c_str()) == 0 && (rule.at == 0 || rule.at == n)) {
            check.code = rule.code;
            check.answersNull = rule.answersNull;
            break;
        }
    }
    return check;
}

bool StoreState::HasFolder(int folder) const { return folders_.count(folder) != 0; }

std::vector<std::shared_ptr<ItemData>> StoreState::ItemsOf(int folder) const
{
    const auto found = folders_.find(folder);
    return found == folders_.end() ? std::vector<std::shared_ptr<ItemData>>() : found->second;
}

std::shared_ptr<ItemData> StoreState::FindItem(const std::wstring& entryId) const
{
    for (const auto& f : folders_)
        for (const auto& i : f.second) {
            const auto id = i->props.find(L"EntryID");
            if (id != i->props.end() && id->second == entryId)
                return i;
        }
    return nullptr;
}

std::shared_ptr<ItemData> StoreState::NewItem(ItemKind kind, int folder)
{
    auto item = std::make_shared<ItemData>();
    item->kind = kind;
    item->folder = folder;
    return item;
}

bool StoreState::Contains(const std::shared_ptr<ItemData>& item) const
{
    const auto found = folders_.find(item->folder);
    return found != folders_.end() && std::find(found->second.begin(), found->second.end(), item) != found->second.end();
}

void StoreState::Save(const std::shared_ptr<ItemData>& item, const PropertyMap& changes)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    const bool isNew = !Contains(item);
    bool changed = false;
    for (const auto& c : changes) {
        const auto old = item->props.find(c.first);
        if (old == item->props.end() ? !c.second.empty() : old->second != c.second)
            changed = true;
    }
    if (!isNew && !changed)
        return;
    for (const auto& c : changes)
        item->props[c.first] = c.second;
    const std::wstring now = NowText();
    if (isNew) {
        item->props[L"EntryID"] = NextEntryId();
        item->props[L"CreationTime"] = now;
        folders_[item->folder].push_back(item);
    }
    item->props[L"LastModificationTime"] = now;
    Rewrite();
}

void StoreState::Delete(const std::shared_ptr<ItemData>& item)
{
    std::lock_guard<std::recursive_mutex> hold(lock_);
    auto& items = folders_[item->folder];
    items.erase(std::remove(items.begin(), items.end(), item), items.end());
    Rewrite();
}

void StoreState::Rewrite() const
{
    if (path_.empty())
        return;
    std::string out;
    for (const std::string& d : directives_)
        out += d + "\n";
    for (const auto& f : folders_) {
        out += "folder " + std::to_string(f.first) + "\n";
        for (const auto& i : f.second) {
            out += "item " + text::WideToUtf8(KindName(i->kind)) + "\n";
            for (const auto& p : i->props)
                out += text::WideToUtf8(p.first) + "=" + text::WideToUtf8(Escape(p.second)) + "\n";
            out += "end\n";
        }
    }
    (void)files::WriteWholeFile(path_, out);
}

std::wstring NowText()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    now.wMilliseconds = 0;
    DATE date = 0;
    SystemTimeToVariantTime(&now, &date);
    return TextFromDate(date);
}

bool DateFromText(const std::wstring& text, DATE& date)
{
    SYSTEMTIME t{};
    unsigned y, mo, d, h = 0, mi = 0, s = 0;
    if (swscanf(text.c_str(), L"%u-%u-%u %u:%u:%u", &y, &mo, &d, &h, &mi, &s) < 3)
        return false;
    t.wYear = WORD(y);
    t.wMonth = WORD(mo);
    t.wDay = WORD(d);
    t.wHour = WORD(h);
    t.wMinute = WORD(mi);
    t.wSecond = WORD(s);
    return SystemTimeToVariantTime(&t, &date) != 0;
}

std::wstring TextFromDate(DATE date)
{
    SYSTEMTIME t{};
    if (!VariantTimeToSystemTime(date, &t))
        return {};
    wchar_t text[32];
    swprintf(text, 32, L"%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond);
    return text;
}

} // namespace olstandin
