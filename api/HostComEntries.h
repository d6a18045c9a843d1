#pragma once

#include <atomic>

#include "api/ThreadValue.h"

// What the library has done to COM on each thread of the host: the Telvoro_Init calls a thread
// has made and not undone, and how many of them entered COM (a thread already in the
// multithreaded apartment cannot enter it with CoInitialize). The library leaves COM only for an
// entry of its own, so a call out of order never undoes one of the host's; and a thread that
// reaches COM only through another thread's multithreaded apartment is not taken for one that
// called Telvoro_Init. Each thread sees only its own counts, and all threads the count of the
// whole process.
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
  // True when another thread has a Telvoro_Init that has not been undone.
  bool OthersEntered() const;

 private:
  ThreadValue inits;       // Telvoro_Init calls not undone
  ThreadValue comEntries;  // of those, the ones whose CoInitialize succeeded
  // Telvoro_Init calls of every thread not undone. Each thread adds and takes away its own
  // (relaxed: a count of its own, nothing is published through it); a thread that reads it
  // while another enters or leaves sees either count, and both are right for that moment.
  std::atomic<int> processInits{0};
};
