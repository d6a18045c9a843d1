#pragma once

#include <cstdint>

#include "base/UniqueSocket.h"

class ExchangeCancel;

// The few socket calls the stream server client makes, over Winsock 2.2 on Windows and BSD
// sockets elsewhere. A TcpSocket owns its connection and closes it when it goes away; it moves
// but never copies. Shutdown may be called from another thread while a Receive is blocked on the
// socket: that Receive then returns, and the handle stays open (and so cannot be handed to
// anything else) until its owner closes it, once no other thread uses it.
class TcpSocket {
 public:
  using Handle = SocketTraits::Handle;

  // Starts Windows Sockets 2.2 (a no-op elsewhere); false when the runtime refuses.
  static bool StartSockets();
  // A new TCP socket, or an invalid one when none can be had.
  static TcpSocket Create();

  TcpSocket() = default;

  bool IsValid() const { return socket.IsValid(); }
  // Sets both the send and the receive time-out.
  bool SetTimeouts(int milliseconds) const;
  bool SetReceiveTimeout(int milliseconds) const;
  // Connects to dotted-decimal IPv4 text and the low 16 bits of the port.
  bool Connect(const char* dottedAddress, int32_t port) const;
  // Connects the same way, but gives up once `milliseconds` have passed or `cancel` (when not
  // null) is cancelled, whichever comes first; it looks at the cancel every 20 ms. The socket
  // is blocking again afterwards.
  bool ConnectWithin(const char* dottedAddress, int32_t port, int milliseconds,
                     const ExchangeCancel* cancel) const;
  // One send call: the number of bytes sent, or -1.
  int Send(const void* bytes, int length) const;
  // One receive call: the number of bytes received, 0 when the peer closed the connection or
  // the socket was shut down, -1 on failure or time-out.
  int Receive(void* buffer, int capacity) const;
  // One receive call that waits until all `count` bytes are there: fewer only when the
  // connection ends or the socket is shut down first; -1 as Receive.
  int ReceiveAll(void* buffer, int count) const;
  // Right after a failed call on this thread: true when it failed because its time-out passed.
  static bool LastCallTimedOut();
  // Ends the connection in both directions without closing the handle; wakes a blocked Receive.
  void Shutdown() const;
  // Closes the socket (when valid) and leaves this value invalid. No other thread may be using
  // the socket.
  void Close() { socket.Reset(); }

 private:
  explicit TcpSocket(Handle handle) : socket(handle) {}

  UniqueSocket socket;
};
