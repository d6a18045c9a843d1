/*
 * Answers allocator negotiation from result fields and records the calls on the way. SetProperties
 * fills the properties that GetProperties later reports, while Commit and Decommit switch the flag
 * that decides GetBuffer's answer. No buffer memory stands behind any of it.
 */
#include "tests/test_support/FakeAllocator.h"

HRESULT STDMETHODCALLTYPE FakeAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                       ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  // Recorded before the result is looked at, so refused requests show up too, while `granted`
  // keeps its earlier value.
  requests.push_back(*request);
  if (FAILED(setPropertiesResult)) return setPropertiesResult;
  granted = *request;
  // Only the size is overridden: 4 buffers of 1000 bytes with grantedBufferSize 600 become 4 of
  // 600.
  if (grantedBufferSize >= 0) granted.cbBuffer = grantedBufferSize;
  *actual = granted;
  return setPropertiesResult;
}

HRESULT STDMETHODCALLTYPE FakeAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  if (properties == nullptr) return E_POINTER;
  *properties = granted;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE FakeAllocator::Commit() {
  ++commitCalls;
  if (SUCCEEDED(commitResult)) committed = true;
  return commitResult;
}

HRESULT STDMETHODCALLTYPE FakeAllocator::Decommit() {
  ++decommitCalls;
  if (SUCCEEDED(decommitResult)) committed = false;
  return decommitResult;
}

HRESULT STDMETHODCALLTYPE FakeAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME* start,
                                                   REFERENCE_TIME* stop, DWORD flags) {
  ++getBufferCalls;
  // Kept as bare pointers, and recorded even when `sample` is null.
  lastStart = start;
  lastStop = stop;
  lastFlags = flags;
  if (sample == nullptr) return E_POINTER;
  *sample = nullptr;
  return committed ? getBufferResult : VFW_E_NOT_COMMITTED;
}

HRESULT STDMETHODCALLTYPE FakeAllocator::ReleaseBuffer(IMediaSample*) { return S_OK; }

void* FakeAllocator::Lookup(REFIID iid) {
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IMemAllocator)) {
    return static_cast<IMemAllocator*>(this);
  }
  return nullptr;
}
