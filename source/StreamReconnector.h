#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "base/UniqueHandle.h"
#include "net/ExchangeCancel.h"
#include "net/ReconnectSchedule.h"
#include "net/StreamProtocol.h"
#include "source/StreamComeback.h"

class StreamSourceFilter;

// Brings a started source filter back to its server once its packet connection has ended:
// after a delay of the schedule it runs the query exchange, then the start exchange with the
// same streams, and the filter plays on from the new connection (ResumeOn); while attempts fail
// it tries again after longer and longer delays. Owned by the playback, beside the filter it
// serves; Stop (or the destructor) runs before the filter is stopped or destroyed.
//
// Threads. ConnectionLost, from the thread that noticed the loss, starts the reconnect thread
// unless it runs already; that thread ends by itself once the filter plays again, and the next
// ConnectionLost or Stop joins it. Stop may come from any thread and returns within tens of
// milliseconds whatever the thread does: it cancels the delay, the connect and every receive of
// the attempt. The listener is called on the reconnect thread and must not wait for the thread
// that calls Stop. Figures may be read from any thread.
class StreamReconnector {
 public:
  struct Settings {
    bool enabled = true;  // off: a lost connection stays lost
    int32_t firstDelayMs = ReconnectSchedule::kDefaultFirstDelayMs;
    int32_t longestDelayMs = ReconnectSchedule::kDefaultLongestDelayMs;
  };

  class Listener {
   public:
    // An attempt's query found each pin's stream (pin order) as `offered` says; the start
    // exchange follows. A stream that changed its type can be made ready for it here.
    virtual void BeforeResume(const StreamComeback offered[kMaxStreams]) = 0;
    // The filter plays on from a new connection, reached at the `attempts`-th attempt.
    virtual void Reconnected(int32_t attempts, const StreamComeback comeback[kMaxStreams]) = 0;

   protected:
    ~Listener() = default;
  };

  // The figures of the playback's outages.
  struct Figures {
    uint32_t reconnects;      // the times the filter played on from a new connection
    int64_t lastReconnectMs;  // when the last of them happened (steady clock); 0 before one
    int64_t disconnectedMs;   // the time without a connection in all, the current outage too
  };

  // `seed` spreads this playback's attempts apart from other playbacks'.
  StreamReconnector(StreamSourceFilter* filter, Listener* listener, uint32_t seed);
  ~StreamReconnector();
  StreamReconnector(const StreamReconnector&) = delete;
  StreamReconnector& operator=(const StreamReconnector&) = delete;

  // The delays of the next outage; one under way keeps its own.
  void Configure(const Settings& settings);
  Settings Configured() const;
  // The connection has ended: attempts begin, unless they run already. False when turned off,
  // once stopped, or when no thread could be started.
  bool ConnectionLost();
  // True from ConnectionLost until the filter plays again, or until Stop.
  bool Reconnecting() const { return outageStartMs.load(std::memory_order_relaxed) != 0; }
  // Ends the attempts for good and joins the thread, answering meanwhile the messages other
  // threads send to this thread's windows (a listener's window call may wait for them).
  void Stop();
  Figures Read() const;

 private:
  static DWORD WINAPI ThreadEntry(void* reconnector);
  void RunAttempts();
  bool Attempt(int32_t attempts);
  void EndOutage(bool reconnected);

  StreamSourceFilter* const filter;
  Listener* const listener;
  const uint32_t seed;
  ExchangeCancel cancel;
  mutable std::mutex mutex;
  Settings settings;     // guarded by mutex
  bool stopped = false;  // guarded by mutex
  // Started by ConnectionLost, ends by itself after the comeback or at Stop's cancel; joined by
  // the next ConnectionLost or by Stop, under mutex.
  UniqueHandle thread;
  // Written by the reconnect thread as it ends, read by ConnectionLost (acquire, so a thread
  // that has ended its attempts can be joined at once).
  std::atomic<bool> running{false};
  // The figures: each written by ConnectionLost (outageStartMs) or the reconnect thread, under
  // mutex or by the thread alone, read by any thread. Relaxed: each is a figure of its own.
  std::atomic<int64_t> outageStartMs{0};  // 0 while connected
  std::atomic<int64_t> disconnectedMs{0};
  std::atomic<uint32_t> reconnects{0};
  std::atomic<int64_t> lastReconnectMs{0};
};
