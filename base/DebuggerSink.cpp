/*
 * Walks the batch from NUL to NUL, handing the debugger each line separately.
 */
#include "base/DebuggerSink.h"

#include <windows.h>

#include <cstring>

bool DebuggerSink::Write(char* lines, size_t bytes) {
  size_t at = 0;
  while (at < bytes) {
    OutputDebugStringA(lines + at);
    at += std::strlen(lines + at) + 1;
  }
  return true;
}
