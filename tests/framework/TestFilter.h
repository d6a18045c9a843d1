#pragma once

#include <memory>
#include <string>
#include <vector>

#include "framework/ComRef.h"
#include "framework/FilterBase.h"

class TestOutputPin;

// A concrete filter for the framework's own tests: it owns its state lock and the output pins
// the test adds, and logs the pin calls of its state changes in `calls` ("Activate 0 Stopped":
// operation, pin index, the filter's state as the pin saw it). The test takes the first
// reference and, before releasing the last one, disconnects whatever its pins are connected to.
// Single test thread, except where a test says otherwise.
class TestFilter : public FilterBase {
 public:
  static const CLSID kClassId;

  // A new filter with the test's first reference.
  static ComRef<TestFilter> Create();
  TestFilter();
  ~TestFilter() override;

  // Adds a pin; the filter owns it. The name may be null.
  TestOutputPin* AddPin(const WCHAR* name);
  TestOutputPin* TestPin(int index) { return pins[index].get(); }

  int PinCount() override;
  PinBase* PinAt(int index) override;
  HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
  // Logs "Pause", then the base's Pause: shows that Run pauses through the interface.
  HRESULT STDMETHODCALLTYPE Pause() override;

  // For tests: PinAt answers null at this index (the pin set changed under an enumerator).
  int missingPinIndex = -1;
  void BumpPinSetVersion() { ++pinVersion; }
  void Log(const std::string& call) { calls.push_back(call); }
  const char* StateName() const;
  LONG RefCount() const { return refCount; }
  REFERENCE_TIME StartTime() const { return startTime; }
  IMediaEventSink* EventSink() const { return eventSink; }

  std::vector<std::string> calls;

 private:
  ReentrantLock stateLock;
  std::vector<std::unique_ptr<TestOutputPin>> pins;
};
