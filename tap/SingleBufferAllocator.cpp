#include "tap/SingleBufferAllocator.h"

#include <new>
#include <utility>

#include "framework/SampleAllocator.h"

SingleBufferAllocator::SingleBufferAllocator(ComRef<IMemAllocator> wrapped)
    : PublishedObject<IMemAllocator>(nullptr), wrapped(std::move(wrapped)) {}

HRESULT SingleBufferAllocator::Create(IMemAllocator** created) {
  if (created == nullptr) return E_POINTER;
  *created = nullptr;
  ComRef<IMemAllocator> wrapped;
  const HRESULT made = SampleAllocator::Create(wrapped.Put());
  if (FAILED(made)) return made;
  auto* allocator = new (std::nothrow) SingleBufferAllocator(std::move(wrapped));
  if (allocator == nullptr) return E_OUTOFMEMORY;
  return HandOutInterface(static_cast<IMemAllocator*>(allocator),
                          reinterpret_cast<void**>(created));
}

HRESULT STDMETHODCALLTYPE SingleBufferAllocator::InnerQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualGUID(iid, IID_IMemAllocator)) {
    return HandOutInterface(static_cast<IMemAllocator*>(this), object);
  }
  return ObjectBase::InnerQueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE SingleBufferAllocator::SetProperties(ALLOCATOR_PROPERTIES* request,
                                                               ALLOCATOR_PROPERTIES* actual) {
  if (request == nullptr || actual == nullptr) return E_POINTER;
  ALLOCATOR_PROPERTIES one = *request;
  one.cBuffers = 1;
  return wrapped->SetProperties(&one, actual);
}

HRESULT STDMETHODCALLTYPE SingleBufferAllocator::GetProperties(ALLOCATOR_PROPERTIES* properties) {
  return wrapped->GetProperties(properties);
}

HRESULT STDMETHODCALLTYPE SingleBufferAllocator::Commit() { return wrapped->Commit(); }

HRESULT STDMETHODCALLTYPE SingleBufferAllocator::Decommit() { return wrapped->Decommit(); }

HRESULT STDMETHODCALLTYPE SingleBufferAllocator::GetBuffer(IMediaSample** sample,
                                                           REFERENCE_TIME* start,
                                                           REFERENCE_TIME* end, DWORD flags) {
  return wrapped->GetBuffer(sample, start, end, flags);
}

HRESULT STDMETHODCALLTYPE SingleBufferAllocator::ReleaseBuffer(IMediaSample* sample) {
  return wrapped->ReleaseBuffer(sample);
}
