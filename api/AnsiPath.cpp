#include "api/AnsiPath.h"

#include <windows.h>

bool WidenAnsiPath(const char* path, std::wstring* wide) {
  // The length counts the terminating zero, which the string keeps of its own.
  const int length = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
  if (length <= 0) return false;
  wide->assign(static_cast<size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, &(*wide)[0], length) != length) return false;
  wide->resize(static_cast<size_t>(length) - 1);
  return true;
}
