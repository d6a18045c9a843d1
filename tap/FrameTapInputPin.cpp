#include "tap/FrameTapInputPin.h"

#include "tap/FrameTapFilter.h"
#include "tap/SingleBufferAllocator.h"

FrameTapInputPin::FrameTapInputPin(FrameTapFilter* filter)
    : InputPinBase(filter, filter->Lock(), L"In"), tap(filter) {}

HRESULT FrameTapInputPin::AcceptsMediaType(const AM_MEDIA_TYPE* type) {
  return IsEqualGUID(type->majortype, MEDIATYPE_Video) ? S_OK : S_FALSE;
}

HRESULT FrameTapInputPin::StoreMediaType(const AM_MEDIA_TYPE* type) {
  const HRESULT stored = InputPinBase::StoreMediaType(type);
  if (FAILED(stored)) return stored;
  return tap->ConfigureInput(type);
}

HRESULT FrameTapInputPin::ReceiveSample(IMediaSample* sample) { return tap->Pass(sample); }

HRESULT FrameTapInputPin::OnEndOfStream() { return tap->Output().SendEndOfStream(); }

HRESULT FrameTapInputPin::OnBeginFlush() { return tap->Output().SendBeginFlush(); }

HRESULT FrameTapInputPin::OnEndFlush() { return tap->Output().SendEndFlush(); }

HRESULT STDMETHODCALLTYPE FrameTapInputPin::GetAllocator(IMemAllocator** chosen) {
  if (chosen == nullptr) return E_POINTER;
  *chosen = nullptr;
  ReentrantLock::Hold hold(lock);
  if (allocator == nullptr) {
    const HRESULT created = SingleBufferAllocator::Create(&allocator);
    if (FAILED(created)) return created;
  }
  allocator->AddRef();
  *chosen = allocator;
  return S_OK;
}
