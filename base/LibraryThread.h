#pragma once

#include <windows.h>

#include "base/UniqueHandle.h"

// Starts a thread that holds a reference of its own on the module whose code it runs. The
// reference is taken before the thread exists and given back by FreeLibraryAndExitThread once
// `entry` has returned, so a host that frees the library while the thread runs only delays the
// unload: the module's code is never unmapped under a running thread. The returned handle is
// the caller's to join; empty when no thread could be started (nothing is then held).
UniqueHandle StartLibraryThread(LPTHREAD_START_ROUTINE entry, void* argument);
