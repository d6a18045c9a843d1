#include "api/HostComEntries.h"

#include <objbase.h>

bool HostComEntries::Allocate() { return inits.Allocate() && comEntries.Allocate(); }

void HostComEntries::Free() {
  comEntries.Free();
  inits.Free();
}

void HostComEntries::Enter() {
  inits.Set(inits.Get() + 1);
  processInits.fetch_add(1, std::memory_order_relaxed);
  if (SUCCEEDED(CoInitialize(nullptr))) comEntries.Set(comEntries.Get() + 1);
}

bool HostComEntries::Entered() const { return inits.Get() > 0; }

// A thread's entries all succeed or all fail while it stays in one apartment, so the latest
// Telvoro_Init entered COM whenever any still counted did.
void HostComEntries::Leave() {
  if (inits.Get() == 0) return;
  inits.Set(inits.Get() - 1);
  processInits.fetch_sub(1, std::memory_order_relaxed);
  if (comEntries.Get() == 0) return;
  comEntries.Set(comEntries.Get() - 1);
  CoUninitialize();
}

bool HostComEntries::OthersEntered() const {
  return processInits.load(std::memory_order_relaxed) > inits.Get();
}
