#pragma once

#include <windows.h>

#include <utility>

// Owns one kernel handle (null and INVALID_HANDLE_VALUE mean none) and closes it.
class UniqueHandle {
 public:
  explicit UniqueHandle(HANDLE handle) : handle(handle) {}
  ~UniqueHandle() {
    if (Valid()) CloseHandle(handle);
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  bool Valid() const { return handle != nullptr && handle != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle; }

 private:
  HANDLE handle;
};
