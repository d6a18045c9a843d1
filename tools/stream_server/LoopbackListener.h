#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "tools/stream_server/ServerSocket.h"
#include "tools/stream_server/StopSignal.h"

// Accepts connections on 127.0.0.1 and serves each one on a thread of its own with the given
// handler. Owned by a stream server. Start runs on the owner's thread and starts the accept
// thread; the accept thread starts the connection threads and joins those that have finished;
// Stop (also from the destructor) raises the stop signal, joins the accept thread and then every
// connection thread, and closes the listening socket. A handler must return soon once the stop
// signal is raised. Start may be called again after Stop, so a server can go away and come back
// on its port.
class LoopbackListener {
 public:
  // The accepted connection, its number (1, 2, ... in accept order, over every Start) and the
  // stop signal.
  using Handler = std::function<void(ServerSocket, int, const StopSignal&)>;

  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on `port` (0: the system picks) and starts accepting; false when the port cannot be
  // had. Not while started.
  bool Start(uint16_t port, Handler handler);
  uint16_t Port() const { return port; }
  void Stop();

 private:
  struct Connection {
    std::thread thread;
    // Written (release) by the connection thread as its last step; read (acquire) by the
    // accept thread, which may then join it without waiting.
    std::atomic<bool> finished{false};
  };

  void AcceptConnections();
  void JoinFinishedConnections();

  ServerSocket listener;
  uint16_t port = 0;
  Handler handler;
  // A new one for every Start: raised for good by Stop. Replaced only while no thread runs.
  std::unique_ptr<StopSignal> stop;
  std::thread acceptThread;
  // Touched by the accept thread only, and by Stop after that thread has been joined.
  std::list<Connection> connections;
  int accepted = 0;  // counts on over a Stop and a new Start, so numbers are never reused
};
