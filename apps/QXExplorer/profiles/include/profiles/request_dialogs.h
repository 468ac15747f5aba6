#pragma once
// The frame's request dialogs while their modal loops run, and the notices they tell each other.
// GUI thread; the lock guards the three references and the open questions only.

#include "profiles/profile_host.h"

#include "bt_types.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <vector>

namespace qxprofiles {

// The frame's three kinds of connection question, each set just before its modal loop and
// cleared right after it. A handler telling the others something copies their references under
// the lock and sends after releasing it: the handler running a dialog holds its own reference,
// so a copied dialog stays a live object even when its loop ends meanwhile (its window gone, a
// notice to it does nothing).
//
// Each question is about one device's request: a kind asks a device once at a time, and the
// question ends when that device's link or profile goes. An ended question's dialog is told to
// close and its answer, whenever it comes, stands for nothing: a later request of the same
// device is another question.
struct RequestDialogs {
    using Slot = std::shared_ptr<RequestDialog> RequestDialogs::*;

    std::recursive_mutex lock;
    // the kind's latest open dialog: the one the other kinds' notices reach
    std::shared_ptr<RequestDialog> a2dp;
    std::shared_ptr<RequestDialog> handsfree;
    std::shared_ptr<RequestDialog> headset;

    // Whether a question of `own` about `device` is open and not ended.
    bool Asking(Slot own, const _BD_ADDR& device);
    // Before a question's modal loop: the open dialogs in `others` are told `giveWay` (in that
    // order, one dialog after the other), then the dialog `make` gives is set in `own`, kept as
    // the question about `device` and returned (null when none could be made).
    std::shared_ptr<RequestDialog> Open(Slot own, const _BD_ADDR& device, std::initializer_list<Slot> others,
                                        std::initializer_list<DialogNotice> giveWay,
                                        const std::function<std::unique_ptr<RequestDialog>()>& make);
    // After its loop: the question is dropped (`own` falls back to the kind's question still
    // open, if any) and the open dialogs in `others` get the focus back. True when its answer
    // stands: the question was not ended meanwhile (or no dialog was made).
    bool Close(Slot own, const std::shared_ptr<RequestDialog>& dialog, std::initializer_list<Slot> others);
    // The device's link or profile went: its open questions of `own` end (told kClose).
    void End(Slot own, const _BD_ADDR& device);

private:
    struct Question {
        Slot slot;
        _BD_ADDR device;
        std::shared_ptr<RequestDialog> dialog;
        bool ended;
    };

    void Tell(std::initializer_list<Slot> others, std::initializer_list<DialogNotice> notices);

    std::vector<Question> questions_;  // in the order they opened
};

} // namespace qxprofiles
