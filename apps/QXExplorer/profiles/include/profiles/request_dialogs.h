#pragma once
// The frame's request dialogs while their modal loops run, and the notices they tell each other.
// GUI thread; the lock guards the three references only.

#include "profiles/profile_host.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>

namespace qxprofiles {

// The frame's three open request dialogs, each set just before its modal loop and cleared
// right after it. A handler telling the others something copies their references under the
// lock and sends after releasing it: the handler running a dialog holds its own reference, so
// a copied dialog stays a live object even when its loop ends meanwhile (its window gone, a
// notice to it does nothing).
struct RequestDialogs {
    using Slot = std::shared_ptr<RequestDialog> RequestDialogs::*;

    std::recursive_mutex lock;
    std::shared_ptr<RequestDialog> a2dp;
    std::shared_ptr<RequestDialog> handsfree;
    std::shared_ptr<RequestDialog> headset;

    // Before a question's modal loop: the open dialogs in `others` are told `giveWay` (in that
    // order, one dialog after the other), then the dialog `make` gives is set in `own` and
    // returned (null when none could be made).
    std::shared_ptr<RequestDialog> Open(Slot own, std::initializer_list<Slot> others,
                                        std::initializer_list<DialogNotice> giveWay,
                                        const std::function<std::unique_ptr<RequestDialog>()>& make);
    // After its loop: `own` is cleared and the open dialogs in `others` get the focus back.
    void Close(Slot own, std::initializer_list<Slot> others);

private:
    void Tell(std::initializer_list<Slot> others, std::initializer_list<DialogNotice> notices);
};

} // namespace qxprofiles
