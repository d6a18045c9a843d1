// telvoro-early-unload-host PORT MODE: a host that frees Telvoro.dll while the library's threads
// still run, then goes on for a few seconds and exits. MODE "started" frees it right after
// Telvoro_Start, "playing" once the streams have played for two seconds. The exit code says how
// far it got: 0 when it lived on and exited by itself; EarlyUnloadTest reads it.

#include <windows.h>

#include <cstdlib>

#include "api/Telvoro.h"
#include "tests/api/HostWindow.h"

namespace {

enum ExitCode {
  kClean = 0,
  kBadArguments = 2,
  kNotLoaded = 3,
  kNotPrepared = 4,
  kNotStarted = 5,
  kUnloadedUnderThreads = 6,
};

constexpr int kWidth = 160;
constexpr int kHeight = 120;
constexpr DWORD kPlayingMs = 2000;
constexpr DWORD kAfterFreeMs = 3000;

template <class Proc>
Proc Lookup(HMODULE library, const char* name) {
  return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return kBadArguments;
  const int port = std::atoi(argv[1]);
  const bool whilePlaying = lstrcmpA(argv[2], "playing") == 0;

  HostWindow host(400, 300);
  HMODULE library = LoadLibraryW(L"Telvoro.dll");
  if (library == nullptr || host.Handle() == nullptr) return kNotLoaded;
  const auto init = Lookup<Telvoro_InitProc>(library, "Telvoro_Init");
  const auto initStream = Lookup<Telvoro_InitStreamProc>(library, "Telvoro_InitStream");
  const auto start = Lookup<Telvoro_StartProc>(library, "Telvoro_Start");
  if (init == nullptr || initStream == nullptr || start == nullptr) return kNotLoaded;

  init();
  int streams[8] = {};
  int count = 0;
  if (initStream(streams, &count, "127.0.0.1", port) != 0) return kNotPrepared;
  if (start(streams, count, host.Handle(), kWidth, kHeight) != 0) return kNotStarted;
  if (whilePlaying) HostWindow::Pump(kPlayingMs);

  FreeLibrary(library);
  // The library's threads hold the module; were it unmapped now, they would run into nothing.
  if (GetModuleHandleW(L"Telvoro.dll") == nullptr) return kUnloadedUnderThreads;
  HostWindow::Pump(kAfterFreeMs);
  return kClean;
}
