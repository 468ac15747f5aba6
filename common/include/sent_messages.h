#pragma once
// A thread waiting for another may be the one that other thread is sending a window message
// to (a GUI thread waiting out a callback): answering the messages sent to it between its
// checks keeps both going.

namespace sent_messages {

// Answers the messages sent to this thread so far (Windows); nothing on the host.
void AnswerWaiting();

} // namespace sent_messages
