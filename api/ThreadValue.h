#pragma once

#include <windows.h>

// One integer per thread, 0 in every thread until that thread sets it: a slot of the thread-local
// storage, allocated when the module is loaded and freed when it is unloaded (DllMain). The
// integer is kept in the slot itself, so nothing is allocated per thread and nothing is left to
// free when a thread ends. Each thread reads and writes only its own value.
class ThreadValue {
 public:
  ThreadValue() = default;
  ThreadValue(const ThreadValue&) = delete;
  ThreadValue& operator=(const ThreadValue&) = delete;

  bool Allocate();
  void Free();

  int Get() const;
  void Set(int value);

 private:
  DWORD index = TLS_OUT_OF_INDEXES;
};
