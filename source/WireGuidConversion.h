#pragma once

#include <windows.h>

#include <cstring>

#include "net/WireFormat.h"

// A GUID as the wire carries it, in the platform's own type.
inline GUID ToGuid(const WireGuid& wire) {
  GUID guid;
  guid.Data1 = wire.data1;
  guid.Data2 = wire.data2;
  guid.Data3 = wire.data3;
  std::memcpy(guid.Data4, wire.data4, sizeof(guid.Data4));
  return guid;
}
