#include "profiles/request_dialogs.h"

#include <vector>

namespace qxprofiles {

void RequestDialogs::Tell(std::initializer_list<Slot> others, std::initializer_list<DialogNotice> notices)
{
    // a notice is a sent window message: copied under the lock, sent after it
    std::vector<std::shared_ptr<RequestDialog>> open;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (Slot slot : others)
            if (this->*slot)
                open.push_back(this->*slot);
    }
    for (const std::shared_ptr<RequestDialog>& dialog : open)
        for (DialogNotice notice : notices)
            dialog->Notify(notice);
}

std::shared_ptr<RequestDialog> RequestDialogs::Open(Slot own, std::initializer_list<Slot> others,
                                                   std::initializer_list<DialogNotice> giveWay,
                                                   const std::function<std::unique_ptr<RequestDialog>()>& make)
{
    Tell(others, giveWay);
    // the caller's reference keeps the dialog alive for a notice copied before its loop ends
    std::shared_ptr<RequestDialog> dialog = make();
    std::lock_guard<std::recursive_mutex> guard(lock);
    this->*own = dialog;
    return dialog;
}

void RequestDialogs::Close(Slot own, std::initializer_list<Slot> others)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        (this->*own).reset();
    }
    Tell(others, {kSetFocus});
}

} // namespace qxprofiles
