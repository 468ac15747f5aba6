#include "popup_notifiers.h"

#include "popup_notifier.h"

CPopupNotifierList::CPopupNotifierList() = default;

CPopupNotifierList::~CPopupNotifierList()
{
    for (auto& notifier : notifiers_)
        if (notifier->GetSafeHwnd())
            notifier->DestroyWindow();
}

CPopupNotifier* CPopupNotifierList::Find(LPARAM lParam)
{
    // compared, never read: lParam may name nothing
    for (auto& notifier : notifiers_)
        if (LPARAM(notifier.get()) == lParam)
            return notifier.get();
    return nullptr;
}

CPopupNotifier* CPopupNotifierList::Open(CWnd* owner, const CString& text, UINT showMs, bool keep)
{
    Close(text);
    auto notifier = std::make_unique<CPopupNotifier>();
    if (!notifier->Create(owner, text))
        return nullptr;
    notifier->m_bKeep = keep;
    notifier->Show(showMs);
    std::lock_guard<std::mutex> guard(lock_);
    CPopupNotifier* shown = notifier.get();
    byText_[std::wstring(text.GetString())] = shown;
    notifiers_.push_back(std::move(notifier));
    return shown;
}

bool CPopupNotifierList::Close(const CString& text)
{
    CPopupNotifier* notifier = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock_);
        auto found = byText_.find(std::wstring(text.GetString()));
        if (found == byText_.end())
            return false;
        notifier = found->second;
        byText_.erase(found);
    }
    notifier->Close();
    return true;
}

bool CPopupNotifierList::OnNotify(WPARAM wParam, LPARAM lParam)
{
    std::unique_ptr<CPopupNotifier> finished;
    {
        std::lock_guard<std::mutex> guard(lock_);
        CPopupNotifier* notifier = Find(lParam);
        if (!notifier)
            return false;
        if (wParam == 1) {
            if (notifier->m_bKeep)
                notifier->Hide();
            else
                notifier->Close();
            return true;
        }
        if (wParam != 2 || notifier->m_nState != CPopupNotifier::StateFinished)
            return true;
        for (auto it = byText_.begin(); it != byText_.end();)
            it = it->second == notifier ? byText_.erase(it) : std::next(it);
        for (auto it = notifiers_.begin(); it != notifiers_.end(); ++it)
            if (it->get() == notifier) {
                finished = std::move(*it);
                notifiers_.erase(it);
                break;
            }
    }
    if (finished->GetSafeHwnd())
        finished->DestroyWindow();
    return true;
}

size_t CPopupNotifierList::Count()
{
    std::lock_guard<std::mutex> guard(lock_);
    return notifiers_.size();
}
