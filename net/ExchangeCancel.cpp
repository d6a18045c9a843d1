#include "net/ExchangeCancel.h"

#include <chrono>

#include "net/TcpSocket.h"

// The shutdown happens under the lock, so the watcher cannot close the socket in between: it
// unwatches (under the same lock) before it closes.
void ExchangeCancel::Cancel() {
  {
    std::lock_guard<std::mutex> hold(mutex);
    cancelled = true;
    if (watched != nullptr) watched->Shutdown();
  }
  cancelledChanged.notify_all();
}

bool ExchangeCancel::IsCancelled() const {
  std::lock_guard<std::mutex> hold(mutex);
  return cancelled;
}

void ExchangeCancel::Rearm() {
  std::lock_guard<std::mutex> hold(mutex);
  cancelled = false;
}

bool ExchangeCancel::WaitFor(int milliseconds) const {
  std::unique_lock<std::mutex> hold(mutex);
  return !cancelledChanged.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                    [this] { return cancelled; });
}

bool ExchangeCancel::Watch(const TcpSocket* socket) {
  std::lock_guard<std::mutex> hold(mutex);
  watched = socket;
  if (cancelled && socket != nullptr) socket->Shutdown();
  return !cancelled;
}

void ExchangeCancel::Unwatch() {
  std::lock_guard<std::mutex> hold(mutex);
  watched = nullptr;
}
