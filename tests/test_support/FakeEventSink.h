#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "tests/test_support/FakeUnknown.h"

// The graph's event sink as a filter sees it: records the code and both parameters of every
// Notify, in order, and answers `notifyResult`. Pins' worker threads may notify while the test
// thread reads, so the record is guarded by `guard`.
class FakeEventSink : public FakeUnknown<IMediaEventSink> {
 public:
  struct Event {
    long code;
    LONG_PTR param1;
    LONG_PTR param2;
  };

  HRESULT notifyResult = S_OK;  // set before the code under test runs

  HRESULT STDMETHODCALLTYPE Notify(long code, LONG_PTR param1, LONG_PTR param2) override {
    {
      std::lock_guard<std::mutex> hold(guard);
      events.push_back(Event{code, param1, param2});
    }
    arrived.notify_all();
    return notifyResult;
  }

  std::vector<Event> Events() {
    std::lock_guard<std::mutex> hold(guard);
    return events;
  }
  // True once `count` events have arrived, false when the wait timed out.
  bool WaitForEvents(size_t count, DWORD timeoutMs) {
    std::unique_lock<std::mutex> hold(guard);
    return arrived.wait_for(hold, std::chrono::milliseconds(timeoutMs),
                            [&] { return events.size() >= count; });
  }

 private:
  void* Lookup(REFIID iid) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMediaEventSink)) {
      return static_cast<IMediaEventSink*>(this);
    }
    return nullptr;
  }

  std::mutex guard;
  std::condition_variable arrived;
  std::vector<Event> events;  // guarded by `guard`
};
