#include "tests/benchmark/ServerTrace.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstring>

#include "base/UniqueHandle.h"

namespace ServerTrace {

void Mark(const std::string& text) {
  const std::string name = "telvoro-trace " + text;
  const HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
  if (event != nullptr) CloseHandle(event);
}

void MarkRole(DWORD threadId, const std::string& role) {
  if (threadId != 0) Mark("role " + std::to_string(threadId) + " " + role);
}

std::set<DWORD> ProcessThreads() {
  std::set<DWORD> threads;
  const UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  if (!snapshot) return threads;
  THREADENTRY32 entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  for (BOOL more = Thread32First(snapshot.Get(), &entry); more;
       more = Thread32Next(snapshot.Get(), &entry)) {
    if (entry.th32OwnerProcessID == self) threads.insert(entry.th32ThreadID);
  }
  return threads;
}

}  // namespace ServerTrace

// Fields 14 and 15 of /proc/PID/stat are the user and system time in clock ticks; the
// process's name, field 2, is in parentheses and may hold blanks, so the count starts after it.
double WineserverClock::CpuSeconds() const {
  if (processId <= 0) return 0;
  char path[64];
  std::snprintf(path, sizeof(path), "Z:\\proc\\%d\\stat", processId);
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 0;
  char text[1024] = {};
  const size_t got = std::fread(text, 1, sizeof(text) - 1, file);
  std::fclose(file);
  text[got] = '\0';
  const char* rest = std::strrchr(text, ')');
  if (rest == nullptr) return 0;
  unsigned long long user = 0;
  unsigned long long system = 0;
  // After ")": state, then fields 4 to 13, then utime and stime.
  if (std::sscanf(rest + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &user,
                  &system) != 2) {
    return 0;
  }
  constexpr double kTicksPerSecond = 100.0;  // USER_HZ on Linux
  return static_cast<double>(user + system) / kTicksPerSecond;
}
