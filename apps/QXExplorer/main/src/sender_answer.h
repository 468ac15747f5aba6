#pragma once
// A box shown inside the handler of a sent message keeps its sender waiting until the user
// answers: the sync library's worker and the shell view's commands are answered first.

#include <windows.h>

// Answers the thread that sent the message being handled, if any: WM_COPYDATA's handled (TRUE)
// or refused (FALSE), which is all these senders read.
inline void AnswerWaitingSender(BOOL handled = TRUE)
{
    if (InSendMessage())
        ReplyMessage(handled);
}
