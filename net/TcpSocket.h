#pragma once

#include <cstdint>

#ifdef _WIN32
#include <winsock2.h>
#endif

// The few socket calls the stream server client makes, over Winsock 2.2 on Windows and BSD
// sockets elsewhere. A TcpSocket is a plain handle value: copies name the same connection, and
// whoever created it decides when it is closed. Close may be called from another thread while a
// Receive is blocked on the socket; that Receive then fails.
class TcpSocket {
 public:
#ifdef _WIN32
  using Handle = SOCKET;
  static constexpr Handle kInvalidHandle = INVALID_SOCKET;
#else
  using Handle = int;
  static constexpr Handle kInvalidHandle = -1;
#endif

  // Starts Windows Sockets 2.2 (a no-op elsewhere); false when the runtime refuses.
  static bool StartSockets();
  // A new TCP socket, or an invalid one when none can be had.
  static TcpSocket Create();

  TcpSocket() = default;

  bool IsValid() const;
  // Sets both the send and the receive time-out.
  bool SetTimeouts(int milliseconds) const;
  // Connects to dotted-decimal IPv4 text and the low 16 bits of the port.
  bool Connect(const char* dottedAddress, int32_t port) const;
  // One send call: the number of bytes sent, or -1.
  int Send(const void* bytes, int length) const;
  // One receive call: the number of bytes received, 0 when the peer closed the connection,
  // -1 on failure or time-out.
  int Receive(void* buffer, int capacity) const;
  // Closes the socket (when valid) and leaves this value invalid.
  void Close();

 private:
  explicit TcpSocket(Handle handle) : handle(handle) {}

  Handle handle = kInvalidHandle;
};
