#include "sent_messages.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace sent_messages {

void AnswerWaiting()
{
#ifdef _WIN32
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
#endif
}

} // namespace sent_messages
