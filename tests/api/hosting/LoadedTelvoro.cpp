// A host written in C++ that loads Telvoro.dll at run time. docs/hosting.md shows this code; the
// tests run it, so that the guide and the library cannot drift apart.
#include "tests/api/hosting/LoadedTelvoro.h"

#include <cstring>

namespace {

// Through void*: GCC warns about a cast between unrelated function pointer types.
template <class Proc>
bool Find(HMODULE module, const char* nameOrOrdinal, Proc* proc) {
  *proc = reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, nameOrOrdinal)));
  return *proc != nullptr;
}

void PumpMessages(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (DWORD elapsed; (elapsed = GetTickCount() - start) < milliseconds;) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, milliseconds - elapsed, QS_ALLINPUT);
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace

LoadedTelvoro::LoadedTelvoro(Lookup lookup) : module(LoadLibraryW(L"Telvoro.dll")) {
  if (module == nullptr) return;
  found = lookup == Lookup::kByName ? FindByName() : FindByOrdinal();
}

LoadedTelvoro::~LoadedTelvoro() {
  if (module != nullptr) FreeLibrary(module);
}

bool LoadedTelvoro::FindByName() {
  return Find(module, "Telvoro_Init", &init) && Find(module, "Telvoro_InitStream", &initStream) &&
         Find(module, "Telvoro_Start", &start) && Find(module, "Telvoro_Stop", &stop) &&
         Find(module, "Telvoro_Uninit", &uninit) && Find(module, "Telvoro_SetSize", &setSize);
}

bool LoadedTelvoro::FindByOrdinal() {
  return Find(module, MAKEINTRESOURCEA(2), &init) &&
         Find(module, MAKEINTRESOURCEA(3), &initStream) &&
         Find(module, MAKEINTRESOURCEA(4), &start) && Find(module, MAKEINTRESOURCEA(5), &stop) &&
         Find(module, MAKEINTRESOURCEA(6), &uninit) && Find(module, MAKEINTRESOURCEA(7), &setSize);
}

int PlayWithLoadedLibrary(const LoadedTelvoro& telvoro, HWND window, int width, int height,
                          const char* address, int port, DWORD milliseconds) {
  int streams[TELVORO_MAX_STREAMS];
  int count = 0;
  if (address == nullptr || std::strlen(address) > TELVORO_MAX_ADDRESS_LENGTH) return -1;
  telvoro.init();
  if (telvoro.initStream(streams, &count, address, port) != 0) return -1;  // COM has been left
  if (telvoro.start(streams, count, window, width, height) != 0) {
    telvoro.uninit();
    return -1;
  }
  PumpMessages(milliseconds);
  const int stopped = telvoro.stop();
  telvoro.uninit();
  return stopped;
}
