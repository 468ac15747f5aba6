/*
 * Tracks open request dialogs, with one slot per kind for the current dialog and questions_ for
 * all that are still open, nested ones included. Open registers a question, Asking finds a live
 * one for a device, End withdraws it, and Close removes it and reports whether its answer still
 * counts. The lock covers this state, but notices are sent outside each method's own guard.
 */
#include "profiles/request_dialogs.h"

#include <cstring>

namespace qxprofiles {

namespace {

// Compares the six address bytes only, so padding in the struct cannot make equal addresses
// differ.
bool SameDevice(const _BD_ADDR& a, const _BD_ADDR& b) { return std::memcmp(a.addr, b.addr, 6) == 0; }

} // namespace

void RequestDialogs::Tell(std::initializer_list<Slot> others, std::initializer_list<DialogNotice> notices)
{
    // a notice is a sent window message: copied under the lock, sent after it
    std::vector<std::shared_ptr<RequestDialog>> open;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        // Empty slots are skipped, and the copied pointers keep a dialog alive even if its slot is
        // reset before the notice goes out.
        for (Slot slot : others)
            if (this->*slot)
                open.push_back(this->*slot);
    }
    for (const std::shared_ptr<RequestDialog>& dialog : open)
        for (DialogNotice notice : notices)
            dialog->Notify(notice);
}

bool RequestDialogs::Asking(Slot own, const _BD_ADDR& device)
{
    // Ended questions do not count, so a device can be asked about again while its old dialog is
    // still closing.
    std::lock_guard<std::recursive_mutex> guard(lock);
    for (const Question& q : questions_)
        if (q.slot == own && !q.ended && SameDevice(q.device, device))
            return true;
    return false;
}

std::shared_ptr<RequestDialog> RequestDialogs::Open(Slot own, const _BD_ADDR& device,
                                                   std::initializer_list<Slot> others,
                                                   std::initializer_list<DialogNotice> giveWay,
                                                   const std::function<std::unique_ptr<RequestDialog>()>& make)
{
    // The others give way before make runs, even if it then yields nothing; Close with a null
    // dialog still sends them the focus notice.
    Tell(others, giveWay);
    // the caller's reference keeps the dialog alive for a notice copied before its loop ends
    std::shared_ptr<RequestDialog> dialog = make();
    if (!dialog)
        return nullptr;
    std::lock_guard<std::recursive_mutex> guard(lock);
    // The newest dialog takes the slot; an earlier one of the same kind stays reachable through
    // questions_.
    this->*own = dialog;
    questions_.push_back(Question{own, device, dialog, false});
    return dialog;
}

bool RequestDialogs::Close(Slot own, const std::shared_ptr<RequestDialog>& dialog, std::initializer_list<Slot> others)
{
    // no dialog made: nothing could end it
    bool stands = !dialog;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (auto q = questions_.begin(); q != questions_.end(); ++q) {
            if (dialog && q->dialog == dialog) {
                // Read before the erase, which invalidates q. A dialog not found in the list
                // leaves stands false.
                stands = !q->ended;
                questions_.erase(q);
                break;
            }
        }
        if (dialog && this->*own == dialog) {
            // the kind's question still open (an outer loop) is the one told from now on
            (this->*own).reset();
            // Searching from the back finds the newest remaining one: with A, B and C open in one
            // slot, closing C puts B back.
            for (auto q = questions_.rbegin(); q != questions_.rend(); ++q)
                if (q->slot == own) {
                    this->*own = q->dialog;
                    break;
                }
        }
    }
    Tell(others, {kSetFocus});
    return stands;
}

void RequestDialogs::End(Slot own, const _BD_ADDR& device)
{
    std::vector<std::shared_ptr<RequestDialog>> ending;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        for (Question& q : questions_)
            if (q.slot == own && !q.ended && SameDevice(q.device, device)) {
                // Marked before the close notice is sent, so the later Close returns false. The
                // entry stays until then, and a second End skips it.
                q.ended = true;
                ending.push_back(q.dialog);
            }
    }
    for (const std::shared_ptr<RequestDialog>& dialog : ending)
        dialog->Notify(kClose);
}

} // namespace qxprofiles
