#pragma once

#include <windows.h>

#include "base/UniqueResource.h"

// A kernel handle: event, thread, process, snapshot. Functions that fail answer null or
// INVALID_HANDLE_VALUE, depending on the function; both mean none.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle Invalid() { return nullptr; }
  static bool IsValid(Handle handle) { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  static void Close(Handle handle) { CloseHandle(handle); }
};

using UniqueHandle = UniqueResource<KernelHandleTraits>;
