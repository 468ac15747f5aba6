#pragma once
// The frame's open popup-notifier windows, by the text each shows. A notifier's messages name
// it by its address: only one of this list is acted on, so a made-up lParam reads nothing.

#include <afxwin.h>

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>

class CPopupNotifier;

class CPopupNotifierList {
public:
    CPopupNotifierList();
    ~CPopupNotifierList();
    CPopupNotifierList(const CPopupNotifierList&) = delete;
    CPopupNotifierList& operator=(const CPopupNotifierList&) = delete;

    // Opens a notifier owned by `owner` and shows it for `showMs`; one already showing the same
    // text is closed first. Null when the window cannot be made.
    CPopupNotifier* Open(CWnd* owner, const CString& text, UINT showMs, bool keep);
    // Closes the notifier that shows the text; false when none does.
    bool Close(const CString& text);
    // QXWM_POPUPNOTIFIER_NOTIFY: 1 hides a kept notifier or closes it, 2 drops a finished one.
    // False when lParam is no notifier of the list.
    bool OnNotify(WPARAM wParam, LPARAM lParam);
    size_t Count();

private:
    CPopupNotifier* Find(LPARAM lParam);
    std::mutex lock_;
    std::list<std::unique_ptr<CPopupNotifier>> notifiers_;
    std::map<std::wstring, CPopupNotifier*> byText_;
};
