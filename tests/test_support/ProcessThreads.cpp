/*
 * Walks a Toolhelp thread snapshot, which covers the whole system, and keeps the ids owned by this
 * process.
 */
#include "tests/test_support/ProcessThreads.h"

#include <tlhelp32.h>

#include "base/UniqueHandle.h"

std::vector<DWORD> ProcessThreads() {
  std::vector<DWORD> threads;
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot.IsValid()) return threads;
  THREADENTRY32 entry{};
  // Thread32First fails unless dwSize is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
       more = Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID == GetCurrentProcessId()) threads.push_back(entry.th32ThreadID);
  }
  return threads;
}
