#include "net/TcpSocket.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace {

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
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_addr.s_addr = inet_addr(dottedAddress);
  peer.sin_port = htons(static_cast<uint16_t>(port));
  // inet_addr has no other way to say the text is not an address.
  if (peer.sin_addr.s_addr == INADDR_NONE) return false;
  return connect(socket.Get(), reinterpret_cast<const sockaddr*>(&peer), sizeof(peer)) == 0;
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
