#pragma once
// The one way a family export carries out a request: trace the entry, check that the
// library runs and that the arguments are acceptable (in the order of the family's calling
// form), fill the request under the request lock, send it, read the results, trace the exit.
// What differs between the families is a CallForm.

#include "core.h"

#include <type_traits>

namespace btcore {

enum class Trace {
    None,    // the device-database exports do not log
    Current, // "%s ==>\n" and "%s <== %s\n" with the status name
    Old,     // "BtCoreApi: ==>NAME" and "BtCoreApi: <==NAME (BtStatus n)"
};

struct CallForm {
    Trace trace;
    BtStatus noContext;   // before the first start and after the last cleanup
    BtStatus notStarted;  // a context exists but the library is closed
    bool argumentsFirst;  // form B: a refusal comes before the started check
    bool readAlways;      // results are read whatever the status (else on success only)
};

// Form A: not started 1, then the arguments; results on success.
inline constexpr CallForm kFormA{Trace::Current, BT_STATUS_FAILED, BT_STATUS_FAILED, false, false};
inline constexpr CallForm kFormAOld{Trace::Old, BT_STATUS_FAILED, BT_STATUS_FAILED, false, false};
// Form B: the arguments, then closed 34.
inline constexpr CallForm kFormB{Trace::None, BT_STATUS_CLOSED, BT_STATUS_CLOSED, true, true};
inline constexpr CallForm kFormBOld{Trace::Old, BT_STATUS_CLOSED, BT_STATUS_CLOSED, true, true};

// A refusal status from an argument check: 0 when the arguments are acceptable.
inline BtStatus RefuseUnless(bool accepted, BtStatus refusal = BT_STATUS_INVALID_PARM)
{
    return accepted ? BtStatus(BT_STATUS_SUCCESS) : refusal;
}

inline void NoFields(BtCoreRequest&) {}
struct NoResults {
    void operator()(const BtCoreRequest&) const {}
};

// Runs a fill that may return false (the call ends with 1, unsent) or nothing.
template <typename Fill>
bool FillResult(Fill& fill, BtCoreRequest& r)
{
    if constexpr (std::is_same_v<decltype(fill(r)), bool>) {
        return fill(r);
    } else {
        fill(r);
        return true;
    }
}

void TraceEntry(Trace trace, const char* name);
void TraceExit(Trace trace, const char* name, BtStatus status);

// `refusal` is 0 when the arguments are acceptable. `fill` may return false to end the call
// with 1, unsent. `read` takes the reply record, and may also take the status.
template <typename Fill, typename Read = NoResults>
BtStatus FamilyRequest(const CallForm& form, const char* name, uint32_t opcode, BtStatus refusal, Fill fill,
                       Read read = {})
{
    TraceEntry(form.trace, name);
    BtStatus status;
    if (form.argumentsFirst && refusal)
        status = refusal;
    else if (!core::context)
        status = form.noContext;
    else if (!core::IsStarted())
        status = form.notStarted;
    else if (refusal)
        status = refusal;
    else {
        core::RequestScope request(opcode);
        if (!FillResult(fill, request.record())) {
            status = BT_STATUS_FAILED;
        } else {
            status = request.Send();
            if (status == BT_STATUS_SUCCESS || form.readAlways) {
                if constexpr (std::is_invocable_v<Read, const BtCoreRequest&, BtStatus>)
                    read(request.record(), status);
                else
                    read(request.record());
            }
        }
    }
    TraceExit(form.trace, name, status);
    return status;
}

} // namespace btcore
