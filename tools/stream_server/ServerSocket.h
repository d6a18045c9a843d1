#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "base/UniqueSocket.h"
#include "tools/stream_server/StopSignal.h"

// The stream server's own socket: the owner of one listening or accepted socket on 127.0.0.1,
// closed by its destructor. Sockets are non-blocking and every wait polls in short steps, so a
// raised StopSignal ends any send, receive or accept within one step. Used by one thread at a
// time: the listener's accept thread, then the connection's own thread.
class ServerSocket {
 public:
  enum class Outcome { Done, PeerClosed, Stopped };

  ServerSocket() = default;

  // A socket listening on 127.0.0.1:port (0: the system picks) with room for `backlog`
  // connections not yet accepted; invalid when the port cannot be had. A listener that never
  // accepts and has a backlog of 0 leaves a client's connect hanging once its queue is full.
  static ServerSocket Listen(uint16_t port, int backlog = SOMAXCONN);
  // A loopback port that was free a moment ago and on which nothing listens.
  static uint16_t UnusedPort();

  bool IsValid() const;
  uint16_t LocalPort() const;

  // Listening socket: the next connection, with TCP_NODELAY set, or an invalid socket when none
  // arrives within `milliseconds`.
  ServerSocket Accept(int milliseconds) const;

  // Writes every byte. PeerClosed when the connection failed.
  Outcome SendAll(const uint8_t* bytes, size_t length, const StopSignal& stop) const;
  // Reads until `length` bytes are in `buffer`; *received counts them, also on failure.
  Outcome ReceiveAll(uint8_t* buffer, size_t length, size_t* received,
                     const StopSignal& stop) const;
  // Reads and drops whatever the peer sends until it closes the connection.
  Outcome DrainUntilPeerCloses(const StopSignal& stop) const;

  void Close() { socket.Reset(); }

 private:
  explicit ServerSocket(UniqueSocket owned) : socket(std::move(owned)) {}

  UniqueSocket socket;
};
