/*
 * Tells UniqueResource how a socket is closed and which value means none.
 */
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#else
#include <unistd.h>
#endif

#include "base/UniqueResource.h"

// A socket: Winsock's SOCKET on Windows, a file descriptor elsewhere.
struct SocketTraits {
#ifdef _WIN32
  using Handle = SOCKET;
  static Handle Invalid() { return INVALID_SOCKET; }
  static void Close(Handle handle) { closesocket(handle); }
#else
  using Handle = int;
  static Handle Invalid() { return -1; }
  static void Close(Handle handle) { close(handle); }
#endif
  // Zero is a valid file descriptor, so the test is against Invalid() and not against 0.
  static bool IsValid(Handle handle) { return handle != Invalid(); }
};

using UniqueSocket = UniqueResource<SocketTraits>;
