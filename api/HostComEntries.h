#pragma once

#include "api/ThreadValue.h"

// What the library has done to COM on each thread of the host: the Telvoro_Init calls a thread
// has made and not undone, and how many of them entered COM (a thread already in the
// multithreaded apartment cannot enter it with CoInitialize). The library leaves COM only for an
// entry of its own, so a call out of order never undoes one of the host's; and a thread that
// reaches COM only through another thread's multithreaded apartment is not taken for one that
// called Telvoro_Init. Each thread sees only its own counts.
class HostComEntries {
 public:
  // DllMain, when the module is loaded and unloaded.
  bool Allocate();
  void Free();

  // Telvoro_Init: CoInitialize, counted.
  void Enter();
  // True while this thread has a Telvoro_Init that has not been undone.
  bool Entered() const;
  // Undoes this thread's latest Telvoro_Init, with CoUninitialize when it entered COM; nothing
  // when there is none.
  void Leave();

 private:
  ThreadValue inits;       // Telvoro_Init calls not undone
  ThreadValue comEntries;  // of those, the ones whose CoInitialize succeeded
};
