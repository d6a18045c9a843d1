#pragma once

#include <vector>

#include "tests/test_support/FakeUnknown.h"

// A reference clock that reads a time the test sets and counts its readings. It records its
// reference count after every AddRef and Release, so a test sees not only how many references
// a filter holds but in which order it took and dropped them. Single test thread.
class FakeClock : public FakeUnknown<IReferenceClock> {
 public:
  REFERENCE_TIME now = 0;
  HRESULT getTimeResult = S_OK;  // a failure leaves the caller's time unwritten
  int getTimeCalls = 0;
  std::vector<LONG> countHistory;

  ULONG STDMETHODCALLTYPE AddRef() override {
    const ULONG count = FakeUnknown::AddRef();
    countHistory.push_back(static_cast<LONG>(count));
    return count;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    countHistory.push_back(RefCount() - 1);
    return FakeUnknown::Release();
  }

  HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME* time) override {
    ++getTimeCalls;
    if (time == nullptr) return E_POINTER;
    if (SUCCEEDED(getTimeResult)) *time = now;
    return getTimeResult;
  }
  // Nothing here waits on the clock.
  HRESULT STDMETHODCALLTYPE AdviseTime(REFERENCE_TIME, REFERENCE_TIME, HEVENT,
                                       DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE AdvisePeriodic(REFERENCE_TIME, REFERENCE_TIME, HSEMAPHORE,
                                           DWORD_PTR*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD_PTR) override { return E_NOTIMPL; }

 private:
  void* Lookup(REFIID iid) override {
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IReferenceClock)) {
      return static_cast<IReferenceClock*>(this);
    }
    return nullptr;
  }
};
