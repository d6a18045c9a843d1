/*
 * Wraps the socket calls of Windows and POSIX in a few helpers with one meaning, so that the class
 * below them is written once. A helper returns -1 on failure, and WouldBlock then tells a socket
 * that is merely not ready from a broken connection. The transfer loops try first, wait one step
 * only when nothing moved, and look at the stop signal before each try. Failed setup leaves an
 * invalid socket instead of raising an error, so callers check IsValid.
 */
#include "tools/stream_server/ServerSocket.h"

#include "net/TcpSocket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

using Handle = SocketTraits::Handle;

// Every wait is cut into steps of this length so that a raised stop signal is seen soon.
constexpr int kPollStepMs = 20;

#ifdef _WIN32
bool WouldBlock() {
  // Must run straight after the failed call, before another socket call replaces the thread's last
  // error.
  int error = WSAGetLastError();
  return error == WSAEWOULDBLOCK || error == WSAEINTR;
}

bool MakeNonBlocking(Handle handle) {
  u_long on = 1;
  return ioctlsocket(handle, FIONBIO, &on) == 0;
}

// True when the socket became readable (or writable) within `milliseconds`.
bool WaitReady(Handle handle, bool forWrite, int milliseconds) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(handle, &set);
  // timeval wants seconds and microseconds: 20 ms becomes 0 and 20000, 1500 ms becomes 1 and
  // 500000.
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  int ready = forWrite ? select(0, nullptr, &set, nullptr, &limit)
                       : select(0, &set, nullptr, nullptr, &limit);
  return ready > 0;
}

int SendSome(Handle handle, const uint8_t* bytes, size_t length) {
  // Winsock takes the length as an int, so a longer buffer is cut to 1 GiB; SendAll loops for the
  // rest.
  int chunk = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
  int sent = send(handle, reinterpret_cast<const char*>(bytes), chunk, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

int ReceiveSome(Handle handle, uint8_t* buffer, size_t length) {
  int chunk = length > (1u << 30) ? (1 << 30) : static_cast<int>(length);
  int received = recv(handle, reinterpret_cast<char*>(buffer), chunk, 0);
  return received == SOCKET_ERROR ? -1 : received;
}
#else
bool WouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

bool MakeNonBlocking(Handle handle) {
  int flags = fcntl(handle, F_GETFL, 0);
  return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0;
}

bool WaitReady(Handle handle, bool forWrite, int milliseconds) {
  // poll also returns above 0 for an error or a hang-up, which the next send or receive then
  // reports.
  pollfd entry{handle, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
  return poll(&entry, 1, milliseconds) > 0;
}

int SendSome(Handle handle, const uint8_t* bytes, size_t length) {
  // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE and by
  // default end the whole process.
  ssize_t sent = send(handle, bytes, length, MSG_NOSIGNAL);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

int ReceiveSome(Handle handle, uint8_t* buffer, size_t length) {
  ssize_t received = recv(handle, buffer, length, 0);
  return received < 0 ? -1 : static_cast<int>(received);
}
#endif

sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

uint16_t BoundPort(Handle handle) {
  sockaddr_in address{};
#ifdef _WIN32
  int size = sizeof(address);
#else
  socklen_t size = sizeof(address);
#endif
  if (getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
  return ntohs(address.sin_port);
}

UniqueSocket BoundSocket(uint16_t port) {
  TcpSocket::StartSockets();
  UniqueSocket bound(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (!bound) return bound;
#ifndef _WIN32
  // A restarted command-line server takes its port back while old connections linger.
  int on = 1;
  // Left out on Windows, where this option would let the socket bind a port that another one is
  // still using.
  setsockopt(bound.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
#endif
  sockaddr_in address = LoopbackAddress(port);
  if (bind(bound.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
    bound.Reset();
  }
  return bound;
}

}  // namespace

ServerSocket ServerSocket::Listen(uint16_t port, int backlog) {
  ServerSocket listener(BoundSocket(port));
  if (!listener.IsValid()) return listener;
  // The listening socket must not block either: a client can vanish between the wait and accept,
  // and a blocking accept would then hang past its time limit.
  if (listen(listener.socket.Get(), backlog) != 0 || !MakeNonBlocking(listener.socket.Get())) {
    listener.Close();
  }
  return listener;
}

uint16_t ServerSocket::UnusedPort() {
  // Port 0 makes the system choose. The socket is closed on return, so another process may take
  // the port before the caller uses it.
  ServerSocket bound(BoundSocket(0));
  return bound.IsValid() ? bound.LocalPort() : 0;
}

bool ServerSocket::IsValid() const { return socket.IsValid(); }

uint16_t ServerSocket::LocalPort() const { return BoundPort(socket.Get()); }

ServerSocket ServerSocket::Accept(int milliseconds) const {
  if (!WaitReady(socket.Get(), false, milliseconds)) return ServerSocket();
  ServerSocket connection(UniqueSocket(accept(socket.Get(), nullptr, nullptr)));
  if (!connection.IsValid()) return connection;
  int on = 1;
  setsockopt(connection.socket.Get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on),
             sizeof(on));
  // Set on each accepted socket, because not every platform hands the mode down from the listening
  // one.
  if (!MakeNonBlocking(connection.socket.Get())) connection.Close();
  return connection;
}

ServerSocket::Outcome ServerSocket::SendAll(const uint8_t* bytes, size_t length,
                                            const StopSignal& stop) const {
  size_t sent = 0;
  while (sent < length) {
    if (stop.IsRaised()) return Outcome::Stopped;
    int n = SendSome(socket.Get(), bytes + sent, length - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    // A result of 0 or a full send buffer leads to a wait; any other error ends the transfer.
    if (n < 0 && !WouldBlock()) return Outcome::PeerClosed;
    WaitReady(socket.Get(), true, kPollStepMs);
  }
  return Outcome::Done;
}

ServerSocket::Outcome ServerSocket::ReceiveAll(uint8_t* buffer, size_t length, size_t* received,
                                               const StopSignal& stop) const {
  *received = 0;
  while (*received < length) {
    if (stop.IsRaised()) return Outcome::Stopped;
    int n = ReceiveSome(socket.Get(), buffer + *received, length - *received);
    if (n > 0) {
      *received += static_cast<size_t>(n);
      continue;
    }
    // Zero is the peer's orderly close and sets no error code, so it has to be tested before
    // WouldBlock reads one.
    if (n == 0 || !WouldBlock()) return Outcome::PeerClosed;
    WaitReady(socket.Get(), false, kPollStepMs);
  }
  return Outcome::Done;
}

ServerSocket::Outcome ServerSocket::DrainUntilPeerCloses(const StopSignal& stop) const {
  uint8_t sink[4096];
  for (;;) {
    size_t received = 0;
    // Done only means that the buffer filled up, so the loop starts over; the peer's close or the
    // stop signal ends it.
    Outcome outcome = ReceiveAll(sink, sizeof(sink), &received, stop);
    if (outcome != Outcome::Done) return outcome;
  }
}
