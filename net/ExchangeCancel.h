#pragma once

#include <condition_variable>
#include <mutex>

class TcpSocket;

// Lets one thread end at once what another thread does to reach the stream server: a connect in
// progress, a receive blocked on its socket, or the delay before the next attempt. Owned by a
// playback; the thread that reconnects it waits and watches its sockets through it, the host's
// thread cancels. A cancel holds for every later wait and watch until Rearm.
class ExchangeCancel {
 public:
  ExchangeCancel() = default;
  ExchangeCancel(const ExchangeCancel&) = delete;
  ExchangeCancel& operator=(const ExchangeCancel&) = delete;

  // Any thread: ends the wait and shuts the watched socket down (which ends a receive blocked on
  // it, and makes every later call on it fail at once).
  void Cancel();
  bool IsCancelled() const;
  // The waiting thread, once it has stopped using the sockets it watched: clears the cancel.
  void Rearm();

  // Sleeps up to `milliseconds`; false when cancelled before (or while) it sleeps.
  bool WaitFor(int milliseconds) const;

  // The waiting thread: a Cancel from now until Unwatch shuts `socket` down. False, having
  // shut it down already, when the cancel came first. The socket must stay open until Unwatch.
  bool Watch(const TcpSocket* socket);
  void Unwatch();

 private:
  mutable std::mutex mutex;
  mutable std::condition_variable cancelledChanged;
  bool cancelled = false;              // guarded by mutex
  const TcpSocket* watched = nullptr;  // guarded by mutex
};
