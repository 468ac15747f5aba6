#include "share_table.h"

#include "btcoreapi/app_debug.h"

#include <cwctype>

namespace ftp {

namespace {

bool EqualNoCase(const std::wstring& a, const std::wstring& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::towlower(wint_t(a[i])) != std::towlower(wint_t(b[i])))
            return false;
    return true;
}

// "Photos (D:)" compares as "Photos".
std::wstring CutAtParenthesis(const std::wstring& name)
{
    std::wstring cut = name.substr(0, name.find(L'('));
    while (!cut.empty() && cut.back() == L' ')
        cut.pop_back();
    return cut.substr(0, 255);
}

} // namespace

bool ShareTable::Used(int32_t handle) const { return handle >= 1 && handle <= kSlots && slots_[handle - 1]; }

bool ShareTable::Conflicts(const std::wstring& path, const std::wstring& name) const
{
    std::wstring cutName = name.find(L'(') != std::wstring::npos ? CutAtParenthesis(name) : name;
    for (const auto& slot : slots_) {
        if (!slot)
            continue;
        if (EqualNoCase(path, slot->path)) {
            AppDebugTraceAlt(L"BTFX: Cannot add share.  Other share exists with same path.");
            return true;
        }
        if (slot->name.find(L'(') != std::wstring::npos) {
            if (EqualNoCase(CutAtParenthesis(slot->name), cutName)) {
                AppDebugTraceAlt(L"BTFX: Cannot add share.  Root has same name.");
                return true;
            }
        } else if (EqualNoCase(slot->name, cutName)) {
            AppDebugTraceAlt(L"BTFX: Cannot add share.  Other share exists with same name.");
            return true;
        }
    }
    return false;
}

ShareTable::AddResult ShareTable::Add(const std::wstring& path, const std::wstring& name, int32_t flags, int32_t& handle)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::wstring trimmed = name.substr(std::min(name.find_first_not_of(L' '), name.size()));
    if (Conflicts(path, trimmed)) {
        AppDebugTraceAlt(L"BTFX: There's already a share with this name or path. %ls  %ls\n", trimmed.c_str(), path.c_str());
        return AddResult::Conflict;
    }
    for (int32_t slot = 0; slot < kSlots; ++slot) {
        if (slots_[slot])
            continue;
        slots_[slot] = ShareRecord{path, trimmed, flags};
        if (slot > highWater_)
            highWater_ = slot;
        handle = slot + 1;
        AppDebugTraceAlt(L"BTFX: ShareFolder - Share was successfully added.\n");
        return AddResult::Added;
    }
    return AddResult::Full;
}

bool ShareTable::Remove(int32_t handle)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!Used(handle))
        return false;
    slots_[handle - 1].reset();
    return true;
}

int32_t ShareTable::First() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (int32_t slot = 0; slot < kSlots; ++slot)
        if (slots_[slot])
            return slot + 1;
    return 0;
}

std::optional<int32_t> ShareTable::Next(int32_t handle) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!Used(handle))
        return std::nullopt;
    for (int32_t slot = handle; slot <= highWater_ && slot < kSlots; ++slot)
        if (slots_[slot])
            return slot + 1;
    return 0;
}

std::optional<ShareRecord> ShareTable::Get(int32_t handle) const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!Used(handle))
        return std::nullopt;
    return slots_[handle - 1];
}

bool ShareTable::Set(int32_t handle, const ShareRecord& record)
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!Used(handle))
        return false;
    slots_[handle - 1] = record;
    return true;
}

std::vector<ShareRecord> ShareTable::All() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    std::vector<ShareRecord> all;
    for (const auto& slot : slots_)
        if (slot)
            all.push_back(*slot);
    return all;
}

bool ShareTable::IsSingleShare() const
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    return slots_[0] && !slots_[1];
}

void ShareTable::Clear()
{
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (auto& slot : slots_)
        slot.reset();
}

} // namespace ftp
