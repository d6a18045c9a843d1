#include "base/LibraryThread.h"

#include <new>

namespace {

struct ThreadStart {
  LPTHREAD_START_ROUTINE entry;
  void* argument;
  HMODULE module;  // the thread's own reference on the module
};

// Runs in the new thread. It returns through FreeLibraryAndExitThread, which lives in the
// system, never into this module once its reference is given back.
DWORD WINAPI LibraryThreadEntry(void* parameter) {
  const ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  const DWORD exitCode = start.entry(start.argument);
  FreeLibraryAndExitThread(start.module, exitCode);
}

HMODULE ReferenceModuleOf(const void* code) {
  HMODULE module = nullptr;
  const BOOL found = GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                        static_cast<LPCWSTR>(code), &module);
  return found ? module : nullptr;
}

}  // namespace

UniqueHandle StartLibraryThread(LPTHREAD_START_ROUTINE entry, void* argument) {
  HMODULE const module = ReferenceModuleOf(reinterpret_cast<const void*>(&LibraryThreadEntry));
  if (module == nullptr) return UniqueHandle();
  auto* start = new (std::nothrow) ThreadStart{entry, argument, module};
  if (start == nullptr) {
    FreeLibrary(module);
    return UniqueHandle();
  }
  UniqueHandle thread(CreateThread(nullptr, 0, LibraryThreadEntry, start, 0, nullptr));
  if (!thread) {
    delete start;
    FreeLibrary(module);
  }
  return thread;
}
