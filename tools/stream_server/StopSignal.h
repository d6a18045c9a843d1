#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

// A one-way flag that tells the stream server's threads to finish, and lets them sleep in a way
// that the flag cuts short. Owned by the listener; any thread may raise it or wait on it.
class StopSignal {
 public:
  void Raise();
  bool IsRaised() const;
  // Sleeps up to `milliseconds`; false when the signal is raised before the time is up.
  bool WaitFor(int milliseconds) const;

 private:
  mutable std::mutex mutex;
  mutable std::condition_variable raisedChanged;
  // Written under `mutex` by Raise; read without it by IsRaised, where acquire pairs with the
  // release store so that whatever the raiser did before is visible to the thread that stops.
  std::atomic<bool> raised{false};
};
