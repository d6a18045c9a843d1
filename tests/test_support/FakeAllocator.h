#pragma once

#include <vector>

#include "tests/test_support/FakeUnknown.h"

// An allocator for negotiation tests: SetProperties grants a buffer size the test chooses and
// records every request; Commit and Decommit are counted and answer what the test sets. It hands
// out no samples: GetBuffer records its arguments and answers VFW_E_NOT_COMMITTED while
// decommitted, else `getBufferResult`. Tests that need real samples use the standard allocator
// (FakeInputPin without an allocator of its own makes the output pin create one). Single test
// thread.
class FakeAllocator : public FakeUnknown<IMemAllocator> {
 public:
  // Answers, set before use.
  long grantedBufferSize = -1;  // -1: grant the size asked for
  HRESULT setPropertiesResult = S_OK;
  HRESULT commitResult = S_OK;
  HRESULT decommitResult = S_OK;
  HRESULT getBufferResult = E_NOTIMPL;

  // What happened.
  std::vector<ALLOCATOR_PROPERTIES> requests;  // every SetProperties request, in order
  ALLOCATOR_PROPERTIES granted = {};           // the last properties granted
  bool committed = false;
  int commitCalls = 0;
  int decommitCalls = 0;
  int getBufferCalls = 0;
  REFERENCE_TIME* lastStart = nullptr;  // GetBuffer's arguments, as given
  REFERENCE_TIME* lastStop = nullptr;
  DWORD lastFlags = 0;

  HRESULT STDMETHODCALLTYPE SetProperties(ALLOCATOR_PROPERTIES* request,
                                          ALLOCATOR_PROPERTIES* actual) override;
  HRESULT STDMETHODCALLTYPE GetProperties(ALLOCATOR_PROPERTIES* properties) override;
  HRESULT STDMETHODCALLTYPE Commit() override;
  HRESULT STDMETHODCALLTYPE Decommit() override;
  HRESULT STDMETHODCALLTYPE GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                      REFERENCE_TIME* stop, DWORD flags) override;
  HRESULT STDMETHODCALLTYPE ReleaseBuffer(IMediaSample* sample) override;

 private:
  void* Lookup(REFIID iid) override;
};
