/*
 * Runs an accept loop that polls the listening socket in short steps and, between polls, joins the
 * connection threads that are done, so their list does not pile up while the server runs. The list
 * needs no lock: the accept thread alone changes it until Stop has joined that thread. Stop raises
 * the signal before it joins, since the loop and the handlers end only once they see it.
 */
#include "tools/stream_server/LoopbackListener.h"

#include <utility>

namespace {

constexpr int kAcceptStepMs = 20;

}  // namespace

LoopbackListener::~LoopbackListener() { Stop(); }

bool LoopbackListener::Start(uint16_t requestedPort, Handler connectionHandler) {
  listener = ServerSocket::Listen(requestedPort);
  if (!listener.IsValid()) return false;
  port = listener.LocalPort();
  handler = std::move(connectionHandler);
  stop = std::make_unique<StopSignal>();
  acceptThread = std::thread([this] { AcceptConnections(); });
  return true;
}

void LoopbackListener::Stop() {
  if (stop) stop->Raise();
  if (acceptThread.joinable()) acceptThread.join();
  for (Connection& connection : connections) connection.thread.join();
  connections.clear();
  listener.Close();
}

void LoopbackListener::AcceptConnections() {
  while (!stop->IsRaised()) {
    JoinFinishedConnections();
    ServerSocket connection = listener.Accept(kAcceptStepMs);
    if (!connection.IsValid()) continue;
    // A std::list keeps this element at its address while others come and go, so the thread may
    // hold a reference to it.
    Connection& entry = connections.emplace_back();
    ++accepted;
    // The number is passed by value, because `accepted` may have moved on before the new thread
    // reads it.
    entry.thread = std::thread(
        [this, &entry](ServerSocket socket, int number) {
          handler(std::move(socket), number, *stop);
          entry.finished.store(true, std::memory_order_release);
        },
        std::move(connection), accepted);
  }
}

void LoopbackListener::JoinFinishedConnections() {
  for (auto it = connections.begin(); it != connections.end();) {
    if (!it->finished.load(std::memory_order_acquire)) {
      ++it;
      continue;
    }
    it->thread.join();
    it = connections.erase(it);
  }
}
