#include "net/TcpSocket.h"

#include <algorithm>
#include <chrono>

#include "net/ExchangeCancel.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

// How often a connect in progress looks whether it has been cancelled.
constexpr int kConnectStepMs = 20;

sockaddr_in PeerAddress(const char* dottedAddress, int32_t port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = inet_addr(dottedAddress);
  peer.sin_port = htons(static_cast<uint16_t>(port));
  return peer;
}

#ifdef _WIN32
bool SetBlocking(TcpSocket::Handle handle, bool blocking) {
  u_long nonBlocking = blocking ? 0 : 1;
  return ioctlsocket(handle, FIONBIO, &nonBlocking) == 0;
}

bool ConnectInProgress() { return WSAGetLastError() == WSAEWOULDBLOCK; }

// 1 connected, -1 failed, 0 still in progress after `milliseconds`. A failed connect shows in
// the exception set.
int WaitForConnect(TcpSocket::Handle handle, int milliseconds) {
  fd_set writable;
  fd_set failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(handle, &writable);
  FD_SET(handle, &failed);
  timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
  if (select(0, nullptr, &writable, &failed, &limit) <= 0) return 0;
  return FD_ISSET(handle, &failed) ? -1 : 1;
}
#else
bool SetBlocking(TcpSocket::Handle handle, bool blocking) {
  const int flags = fcntl(handle, F_GETFL, 0);
  if (flags < 0) return false;
  return fcntl(handle, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

bool ConnectInProgress() { return errno == EINPROGRESS || errno == EINTR; }

int WaitForConnect(TcpSocket::Handle handle, int milliseconds) {
  pollfd entry{handle, POLLOUT, 0};
  if (poll(&entry, 1, milliseconds) <= 0) return 0;
  int error = 0;
  socklen_t size = sizeof(error);
  if (getsockopt(handle, SOL_SOCKET, SO_ERROR, &error, &size) != 0) return -1;
  return error == 0 ? 1 : -1;
}
#endif

// Waits for a connect begun on a non-blocking socket, in steps, until it is made or fails, the
// time is up or the cancel comes.
bool AwaitConnect(TcpSocket::Handle handle, int milliseconds, const ExchangeCancel* cancel) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    if (cancel != nullptr && cancel->IsCancelled()) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    const int outcome =
        WaitForConnect(handle, static_cast<int>(std::min<int64_t>(left, kConnectStepMs)));
    if (outcome != 0) return outcome > 0;
  }
}

#ifdef _WIN32
bool SetTimeoutOption(TcpSocket::Handle handle, int option, int milliseconds) {
  DWORD value = static_cast<DWORD>(milliseconds);
  return setsockopt(handle, SOL_SOCKET, option, reinterpret_cast<const char*>(&value),
                    sizeof(value)) == 0;
}
#else
bool SetTimeoutOption(TcpSocket::Handle handle, int option, int milliseconds) {
  timeval value{};
  value.tv_sec = milliseconds / 1000;
  value.tv_usec = (milliseconds % 1000) * 1000;
  return setsockopt(handle, SOL_SOCKET, option, &value, sizeof(value)) == 0;
}
#endif

}  // namespace

bool TcpSocket::StartSockets() {
#ifdef _WIN32
  WSADATA data;
  return WSAStartup(0x0202, &data) == 0;
#else
  return true;
#endif
}

TcpSocket TcpSocket::Create() { return TcpSocket(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)); }

bool TcpSocket::SetTimeouts(int milliseconds) const {
  return SetTimeoutOption(socket.Get(), SO_SNDTIMEO, milliseconds) &&
         SetTimeoutOption(socket.Get(), SO_RCVTIMEO, milliseconds);
}

bool TcpSocket::SetReceiveTimeout(int milliseconds) const {
  return SetTimeoutOption(socket.Get(), SO_RCVTIMEO, milliseconds);
}

bool TcpSocket::Connect(const char* dottedAddress, int32_t port) const {
  const sockaddr_in peer = PeerAddress(dottedAddress, port);
  // inet_addr has no other way to say the text is not an address.
  if (peer.sin_addr.s_addr == INADDR_NONE) return false;
  return connect(socket.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0;
}

bool TcpSocket::ConnectWithin(const char* dottedAddress, int32_t port, int milliseconds,
                              const ExchangeCancel* cancel) const {
  const sockaddr_in peer = PeerAddress(dottedAddress, port);
  if (peer.sin_addr.s_addr == INADDR_NONE) return false;
  if (!SetBlocking(socket.Get(), false)) return false;
  const bool connected =
      connect(socket.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0 ||
      (ConnectInProgress() && AwaitConnect(socket.Get(), milliseconds, cancel));
  return SetBlocking(socket.Get(), true) && connected;
}

#ifdef _WIN32
int TcpSocket::Send(const void* bytes, int length) const {
  int sent = send(socket.Get(), static_cast<const char*>(bytes), length, 0);
  return sent == SOCKET_ERROR ? -1 : sent;
}

int TcpSocket::Receive(void* buffer, int capacity) const {
  int received = recvfrom(socket.Get(), static_cast<char*>(buffer), capacity, 0, nullptr, nullptr);
  return received == SOCKET_ERROR ? -1 : received;
}

int TcpSocket::ReceiveAll(void* buffer, int count) const {
  int received = recv(socket.Get(), static_cast<char*>(buffer), count, MSG_WAITALL);
  return received == SOCKET_ERROR ? -1 : received;
}

// Under Wine a receive already blocked on the socket is not woken by shutdown: it waits for
// data or its time-out. Cancelling the socket's pending I/O ends it at once, and a receive that
// begins after the shutdown fails at once.
void TcpSocket::Shutdown() const {
  if (!IsValid()) return;
  shutdown(socket.Get(), SD_BOTH);
  CancelIoEx(reinterpret_cast<HANDLE>(socket.Get()), nullptr);
}

bool TcpSocket::LastCallTimedOut() { return WSAGetLastError() == WSAETIMEDOUT; }
#else
int TcpSocket::Send(const void* bytes, int length) const {
  // MSG_NOSIGNAL: a peer that has gone away is a failed send, not a SIGPIPE.
  ssize_t sent = send(socket.Get(), bytes, static_cast<size_t>(length), MSG_NOSIGNAL);
  return sent < 0 ? -1 : static_cast<int>(sent);
}

int TcpSocket::Receive(void* buffer, int capacity) const {
  ssize_t received;
  do {
    received = recv(socket.Get(), buffer, static_cast<size_t>(capacity), 0);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? -1 : static_cast<int>(received);
}

// A signal may end the wait early with some bytes; the caller then asks again for the rest.
int TcpSocket::ReceiveAll(void* buffer, int count) const {
  ssize_t received;
  do {
    received = recv(socket.Get(), buffer, static_cast<size_t>(count), MSG_WAITALL);
  } while (received < 0 && errno == EINTR);
  return received < 0 ? -1 : static_cast<int>(received);
}

void TcpSocket::Shutdown() const {
  if (IsValid()) shutdown(socket.Get(), SHUT_RDWR);
}

bool TcpSocket::LastCallTimedOut() { return errno == EAGAIN || errno == EWOULDBLOCK; }
#endif
