#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "net/TcpSocket.h"
#include "tools/stream_server/ServerSocket.h"

// A listener on 127.0.0.1:port (0: any) that never accepts and whose queue is full: a connect
// to it neither completes nor fails. The clients that filled the queue are kept open with it.
class FullListener {
 public:
  explicit FullListener(uint16_t port = 0) : listener(ServerSocket::Listen(port, 0)) {
    if (!listener.IsValid()) return;
    for (int i = 0; i < 16; ++i) {
      TcpSocket client = TcpSocket::Create();
      if (!client.ConnectWithin("127.0.0.1", listener.LocalPort(), 200, nullptr)) {
        full = true;
        return;
      }
      queued.push_back(std::move(client));
    }
  }
  ~FullListener() {
    for (TcpSocket& client : queued) client.Close();
  }
  FullListener(const FullListener&) = delete;
  FullListener& operator=(const FullListener&) = delete;

  // False when the port could not be had or every connect was made.
  bool IsFull() const { return full; }
  uint16_t Port() const { return listener.LocalPort(); }

 private:
  ServerSocket listener;
  std::vector<TcpSocket> queued;
  bool full = false;
};
