#pragma once

#ifdef _WIN32
#include "base/UniqueHandle.h"
#else
#include <thread>
#endif

// The writer thread of a DiagnosticChannel, as the platform runs it. The channel's owner starts
// it, joins it once the queue says the writer has left, and on Windows may cancel the write it
// is blocked in. On Windows the thread holds its own reference on the module while it runs
// (StartLibraryThread), so a host that frees the library while the thread is stuck in a write
// only delays the unload. A thread that is never joined is let go when this object goes.
class DiagnosticThread {
 public:
  using Body = void (*)(void* argument);

  DiagnosticThread() = default;
  ~DiagnosticThread();
  DiagnosticThread(const DiagnosticThread&) = delete;
  DiagnosticThread& operator=(const DiagnosticThread&) = delete;

  // Starts `body(argument)` on a new thread. False when no thread could be had.
  bool Start(Body body, void* argument);
  // Waits for the thread, which has left its body already, to end (at most 200 ms on Windows,
  // where its last step gives back its module reference), then forgets it.
  void Join();
  // Windows: makes the write the thread is blocked in fail (CancelSynchronousIo). Elsewhere
  // there is no such call and nothing happens; the host builds write only to outputs that
  // their readers drain.
  void CancelBlockedWrite();

 private:
#ifdef _WIN32
  static DWORD WINAPI Entry(void* self);
  UniqueHandle thread;
#else
  std::thread thread;
#endif
  Body body = nullptr;
  void* argument = nullptr;
};
