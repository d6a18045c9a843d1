#pragma once

#include <windows.h>

// A wait of a host thread inside a call of the library, which must not leave other threads
// waiting for it: the graph's threads send this thread's windows (the renderers' children of the
// host's window) messages and wait for the answer. Only sent messages are answered; the host's
// posted ones stay queued for its own loop, so none of its input is handled behind its back.
//
// Waits up to `milliseconds` for a message sent to this thread, answers every sent message
// there is, and returns.
void AnswerSentMessagesFor(DWORD milliseconds);
