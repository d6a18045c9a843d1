#pragma once

#include <windows.h>

#include "Telvoro.h"

// The hosting guide's C++ host: Telvoro.dll loaded with LoadLibrary from the program's folder
// and its six functions looked up through the header's pointer types, by name or by ordinal.
// Owns one reference on the module, given back by the destructor; the thread that owns the
// host's window makes it and calls the functions.
class LoadedTelvoro {
 public:
  enum class Lookup { kByName, kByOrdinal };

  explicit LoadedTelvoro(Lookup lookup);
  ~LoadedTelvoro();
  LoadedTelvoro(const LoadedTelvoro&) = delete;
  LoadedTelvoro& operator=(const LoadedTelvoro&) = delete;

  // True when the DLL loaded and every function was found.
  bool Loaded() const { return found; }

  Telvoro_InitProc init = nullptr;
  Telvoro_InitStreamProc initStream = nullptr;
  Telvoro_StartProc start = nullptr;
  Telvoro_StopProc stop = nullptr;
  Telvoro_UninitProc uninit = nullptr;
  Telvoro_SetSizeProc setSize = nullptr;

 private:
  bool FindByName();
  bool FindByOrdinal();

  HMODULE module = nullptr;
  bool found = false;
};

// What PlayWithImportLibrary (LinkedHost.h) does, through the looked-up functions.
int PlayWithLoadedLibrary(const LoadedTelvoro& telvoro, HWND window, int width, int height,
                          const char* address, int port, DWORD milliseconds);
